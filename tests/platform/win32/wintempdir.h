#pragma once
#include <string>

namespace hvtest {

// A fresh folder under the user's temporary folder, removed with all it holds (also
// below MAX_PATH's reach) when the object goes. Path() is UTF-8 with "/" separators.
class TWinTempDir {
public:
  TWinTempDir();
  ~TWinTempDir();
  TWinTempDir(const TWinTempDir&) = delete;
  TWinTempDir& operator=(const TWinTempDir&) = delete;
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

}  // namespace hvtest
