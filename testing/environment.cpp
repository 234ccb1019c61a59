/*
 * Sets and removes process environment variables with each platform's own C runtime call.
 */
#include "testing/environment.h"

#include <cstdlib>

namespace spr {

#if defined(_WIN32)
void SetEnv(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}
// On Windows, _putenv_s with an empty value removes the variable.
void UnsetEnv(const std::string& name) { _putenv_s(name.c_str(), ""); }
#else
void SetEnv(const std::string& name, const std::string& value) {
  // The 1 overwrites any value already set.
  setenv(name.c_str(), value.c_str(), 1);
}
void UnsetEnv(const std::string& name) { unsetenv(name.c_str()); }
#endif

}  // namespace spr
