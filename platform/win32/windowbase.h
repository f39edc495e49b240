#pragma once
// What every window of the program's own classes shares: its class, registered once, and
// the object behind it, found by its window procedure; and the owners of the GDI objects
// the windows make. Here rather than with the windows in winui/, because the platform's
// notification window is one of them too, and the platform includes nothing above it.
#include "platform/win32/windowsapi.h"

#include <utility>

namespace hv {

// A window class of the program: its name and what its windows show by default.
struct TWindowClass {
  const wchar_t* Name = nullptr;
  HICON Icon = nullptr;
  HCURSOR Cursor = nullptr;
  HBRUSH Background = nullptr;
};

// The window CreateWindowExW makes, without its class.
struct TWindowCreate {
  DWORD ExStyle = 0;
  const wchar_t* Caption = L"";
  DWORD Style = 0;
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  HWND Parent = nullptr;  // the owner of a top-level window; HWND_MESSAGE for a message-only one
};

// The base of an object that has a window of its own class (TDerived derives from
// TWindowBase<TDerived>). The object goes to CreateWindowExW as its creation parameter;
// the class's procedure keeps it in the window's GWLP_USERDATA from WM_NCCREATE and hands
// it each message from then on as TDerived::HandleMessage(msg, wParam, lParam), which
// passes what it does not answer to DefaultMessage. At WM_NCDESTROY the window forgets the
// object and FHandle becomes nullptr. A message that finds no object (one sent before
// WM_NCCREATE, or after Unbind) goes to TDerived::UnboundMessage, the system's default
// processing unless TDerived declares its own.
// The object owns its window: Destroy, or the destructor, unbinds it (so that its last
// messages reach no half-destroyed object) and destroys it. The window's thread only.
template <typename TDerived>
class TWindowBase {
public:
  TWindowBase(const TWindowBase&) = delete;
  TWindowBase& operator=(const TWindowBase&) = delete;

  static LRESULT UnboundMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
  }

protected:
  TWindowBase() = default;
  ~TWindowBase() { Destroy(); }

  // Makes the window, of TDerived's class (registered with the first call's cls); false
  // when the system made none.
  bool CreateBound(const TWindowClass& cls, const TWindowCreate& create) {
    static const ATOM atom = MakeClass(cls);
    ::CreateWindowExW(create.ExStyle, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(atom)), create.Caption,
                      create.Style, create.Left, create.Top, create.Width, create.Height, create.Parent, nullptr,
                      ::GetModuleHandleW(nullptr), static_cast<TDerived*>(this));
    return FHandle != nullptr;
  }

  // From here on the window's messages reach this object no more; returns the window.
  HWND Unbind() noexcept {
    const HWND window = std::exchange(FHandle, nullptr);
    if (window) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return window;
  }

  void Destroy() noexcept {
    if (const HWND window = Unbind()) ::DestroyWindow(window);
  }

  LRESULT DefaultMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
    return ::DefWindowProcW(FHandle, msg, wParam, lParam);
  }

  // The window, from WM_NCCREATE until WM_NCDESTROY or Unbind; nullptr before and after.
  HWND FHandle = nullptr;

private:
  static ATOM MakeClass(const TWindowClass& cls) {
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    info.lpfnWndProc = &TWindowBase::WndProc;
    info.hInstance = ::GetModuleHandleW(nullptr);
    info.hIcon = cls.Icon;
    info.hCursor = cls.Cursor;
    info.hbrBackground = cls.Background;
    info.lpszClassName = cls.Name;
    return ::RegisterClassExW(&info);
  }

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
      auto* created = static_cast<TDerived*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
      static_cast<TWindowBase*>(created)->FHandle = hwnd;
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<TDerived*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return TDerived::UnboundMessage(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
      static_cast<TWindowBase*>(self)->Unbind();
      return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    return self->HandleMessage(msg, wParam, lParam);
  }
};

// Owns one GDI object (a font, a bitmap) and deletes it when it goes out of scope.
template <typename THandle>
class TGdiObject {
public:
  TGdiObject() = default;
  explicit TGdiObject(THandle handle) noexcept : FHandle(handle) {}
  ~TGdiObject() { Reset(); }
  TGdiObject(TGdiObject&& other) noexcept : FHandle(std::exchange(other.FHandle, nullptr)) {}
  TGdiObject& operator=(TGdiObject&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.FHandle, nullptr));
    return *this;
  }
  TGdiObject(const TGdiObject&) = delete;
  TGdiObject& operator=(const TGdiObject&) = delete;

  THandle Get() const noexcept { return FHandle; }
  explicit operator bool() const noexcept { return FHandle != nullptr; }
  void Reset(THandle handle = nullptr) noexcept {
    if (FHandle && FHandle != handle) ::DeleteObject(FHandle);
    FHandle = handle;
  }

private:
  THandle FHandle = nullptr;
};

using TOwnedFont = TGdiObject<HFONT>;
using TOwnedBitmap = TGdiObject<HBITMAP>;

}  // namespace hv
