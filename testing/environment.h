// Setting and removing environment variables in tests, on either OS.
#pragma once

#include <string>

namespace spr {

void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

}  // namespace spr
