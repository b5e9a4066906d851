// Opening a web address with the user's default program ("shell open").
#pragma once

#include <string>
#include <vector>

namespace tolvik::platform {

// Opens an http or https address with the configured opener (default: xdg-open) and waits for
// the opener to return. Other schemes are refused. True when the opener reported success.
bool AbreUrl(const std::string& url);

// Opener command: program and leading arguments; the address is appended as the last argument.
// Empty restores the default {"xdg-open"}.
void DefineComandoAbreUrl(std::vector<std::string> comando);

}  // namespace tolvik::platform
