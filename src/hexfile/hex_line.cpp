#include "hexfile/hex_line.h"

namespace romsend {
// Placeholder until the line reader lands.
HexLine readHexLine(ByteReader&, Place at) { raise(err::inputPastEnd, at); }
bool hexFileEnded(ByteReader&) { return true; }
int decodeRecord(const HexLine&, RecordBytes&, Place) { return 0; }
bool checksumOk(const RecordBytes&, int) { return true; }
bool lengthOk(const HexLine&, const RecordBytes&) { return true; }
long recordAddress(const RecordBytes&) { return 0; }
}  // namespace romsend
