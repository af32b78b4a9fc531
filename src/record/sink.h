// Where bytes go, for a writer that knows no path: an output file, or
// anything else that takes bytes in order.
#ifndef CRID_RECORD_SINK_H_
#define CRID_RECORD_SINK_H_

#include <cstddef>

class Sink {
 public:
  virtual ~Sink() = default;
  // Writes `count` bytes; false with errno once a write has failed.
  virtual bool write(const char* bytes, std::size_t count) = 0;
};

#endif  // CRID_RECORD_SINK_H_
