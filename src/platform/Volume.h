// Serial number of the volume (filesystem) that holds a path.
#pragma once

#include <string>

namespace tolvik::platform {

// 8 upper-case hexadecimal digits identifying the filesystem of `caminho`: taken from the
// filesystem's UUID or serial (for FAT and NTFS this is the Windows volume serial), otherwise from
// the filesystem id. Empty when the path cannot be examined.
std::string SerialVolume(const std::string& caminho);

// The 8-digit form of a filesystem UUID or serial as the block-device layer reports it
// ("1234-ABCD" FAT, "0123456789ABCDEF" NTFS, RFC 4122 UUIDs); empty when not recognised.
std::string SerialDeUuid(const std::string& uuid);

}  // namespace tolvik::platform
