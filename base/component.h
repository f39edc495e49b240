#pragma once

namespace hv {

// A non-visual component: it knows the component that owns it. Owners hold their
// components by value or unique_ptr and free them when they are destroyed.
class TComponent {
public:
  explicit TComponent(TComponent* AOwner) : FOwner(AOwner) {}
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  TComponent* Owner() const { return FOwner; }

private:
  TComponent* FOwner;
};

}  // namespace hv
