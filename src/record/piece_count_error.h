// The error of a crid file whose piece count its size cannot back.
#ifndef CRID_RECORD_PIECE_COUNT_ERROR_H_
#define CRID_RECORD_PIECE_COUNT_ERROR_H_

#include <cstdint>
#include <stdexcept>

// Thrown by CridRecord::read_crid_file, before anything is allocated for the
// pieces, when the announced count exceeds what the rest of the file can
// hold at 24 bytes or more an entry.
class PieceCountError : public std::runtime_error {
 public:
  PieceCountError(std::int32_t count, std::int64_t room);
  std::int32_t count;  // The piece count as read.
  std::int64_t room;   // Bytes of the file after the count.
};

#endif  // CRID_RECORD_PIECE_COUNT_ERROR_H_
