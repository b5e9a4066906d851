/*
 * Derives an 8-hex-digit serial for the filesystem that holds a path. The path's device number is
 * matched in /proc/self/mountinfo to find the mount's source device. That device is matched by
 * canonical path against the links in /dev/disk/by-uuid, and the link's name is reduced by
 * SerialDeUuid. When any step gives nothing, the XOR of the halves of statfs's filesystem id is
 * used, and last the device number itself.
 */
#include "platform/Volume.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolvik::platform {
namespace {

namespace fs = std::filesystem;

// Only the low 32 bits are kept: 0x12345ABCD becomes "2345ABCD"; a smaller value is zero-padded to
// 8 digits.
std::string Hex8(unsigned long long v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08llX", v & 0xFFFFFFFFull);
  return buf;
}

// Undoes the octal escapes of /proc/self/mountinfo ("\040" for a blank).
std::string DesfazEscapes(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs exactly three digits after the backslash; other backslashes are copied as
    // they are.
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      // The digits are octal: "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
      r += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      r += s[i];
    }
  }
  return r;
}

// Source device of the mount whose device number is `dev`.
std::string DispositivoDoMonte(dev_t dev) {
  std::ifstream f("/proc/self/mountinfo");
  std::string linha;
  // Device numbers appear in mountinfo as "major:minor", for example "8:1".
  const std::string alvo = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  while (std::getline(f, linha)) {
    std::istringstream in(linha);
    std::string id, pai, majmin;
    in >> id >> pai >> majmin;
    if (majmin != alvo) continue;
    // The optional fields vary in number, so the type and source are read after the " - "
    // separator.
    auto sep = linha.find(" - ");
    if (sep == std::string::npos) continue;
    std::istringstream resto(linha.substr(sep + 3));
    std::string tipo, origem;
    resto >> tipo >> origem;
    return DesfazEscapes(origem);
  }
  return {};
}

std::string UuidDoDispositivo(const std::string& dispositivo) {
  std::error_code ec;
  // Only an absolute device path can match a by-uuid link; sources such as "tmpfs" give an empty
  // result.
  if (dispositivo.empty() || dispositivo[0] != '/') return {};
  fs::path real = fs::canonical(dispositivo, ec);
  if (ec) return {};
  // An error opening or advancing the directory ends the search with no match.
  for (fs::directory_iterator it("/dev/disk/by-uuid", ec), fim; !ec && it != fim; it.increment(ec)) {
    std::error_code ec2;
    if (fs::canonical(it->path(), ec2) == real && !ec2) return it->path().filename().string();
  }
  return {};
}

}  // namespace

std::string SerialDeUuid(const std::string& uuid) {
  // Hyphens are dropped and the hex digits are upper-cased; any other character rejects the whole
  // text. "1234-abcd" gives "1234ABCD".
  std::string hex;
  for (char c : uuid) {
    if (std::isxdigit(static_cast<unsigned char>(c)))
      hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    else if (c != '-')
      return {};
  }
  if (hex.size() == 8) return hex;                      // FAT: "1234-ABCD"
  // For example "0123456789ABCDEF" gives "89ABCDEF".
  if (hex.size() == 16) return hex.substr(8);           // NTFS: the low 32 bits
  if (hex.size() == 32) return hex.substr(0, 8);        // RFC 4122 UUID: its first group
  return {};
}

std::string SerialVolume(const std::string& caminho) {
  struct stat st {};
  if (caminho.empty() || ::stat(caminho.c_str(), &st) != 0) return {};
  // An empty device or UUID flows through as empty, so the fallbacks below take over.
  std::string serial = SerialDeUuid(UuidDoDispositivo(DispositivoDoMonte(st.st_dev)));
  if (!serial.empty()) return serial;
  struct statfs sf {};
  if (::statfs(caminho.c_str(), &sf) == 0) {
    // The two 32-bit words of the filesystem id are combined by XOR.
    unsigned long long id = static_cast<unsigned int>(sf.f_fsid.__val[0]) ^
                            static_cast<unsigned int>(sf.f_fsid.__val[1]);
    // A zero id falls through to the device number.
    if (id != 0) return Hex8(id);
  }
  return Hex8(static_cast<unsigned long long>(st.st_dev));
}

}  // namespace tolvik::platform
