#pragma once
// The application's default exception handling: an exception that leaves the handler of
// one of the window's controls is shown to the user in an error box, and the event loop
// goes on. Window thread only.
#include <QString>
#include <exception>
#include <stdexcept>

namespace hv {

// The engine's ApplicationTitle and ExceptionMessageText (engine/programtexts.h), over
// the toolkit's strings.
QString ApplicationTitle(const QString& programFilePath);
// The title of the running program (from its executable's path).
QString ApplicationTitle();
QString ExceptionMessageText(const QString& message);

// Shows the error box for an exception: owned by the application, captioned with its
// title, the error icon and one OK button. Every window of the program is disabled while
// the box is open, then enabled again, and the window that was active is activated.
void ShowException(const std::exception& error);

// Runs a control's handler; an exception that leaves it is shown by ShowException and
// goes no further (the toolkit's event delivery must not be unwound).
template <typename THandler>
void HandleControlEvent(THandler&& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::runtime_error("Unknown exception"));
  }
}

}  // namespace hv
