// Where phones reach the web study centre, and where its built files are, as serve works them
// out when it is not told.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrova::services {

// The machine's first IPv4 address that is not a loopback one (the school's network), or nullopt.
std::optional<std::string> firstLanAddress();

// The address a log-in link starts with for a stack listening on listenAddress:port: that address
// when it is a particular one, the machine's network address (lanAddress) when it listens on
// every address, 127.0.0.1 when it listens on loopback or no network address is known.
std::string defaultPublicUrl(const std::string& listenAddress, unsigned short port,
                             const std::function<std::optional<std::string>()>& lanAddress = firstLanAddress);

// The built web app beside the program: share/kestrova-services/web of an installation, else the
// build's share/kestrova/web; empty when neither holds an index.html.
std::filesystem::path defaultWebDirectory(const std::filesystem::path& program);

} // namespace kestrova::services
