/*
 * Turns a recording's coded values into German text by handing each code's own table to one shared
 * linear search.
 */
#include <string>

#include "present/german.h"
#include "record/crid_record.h"

namespace {

// The table's text for `value`, or `value` in decimal.
template <std::size_t n>
std::string label(const german::Label (&table)[n], std::int32_t value) {
  for (const german::Label& entry : table) {
    if (entry.value == value) return entry.text;
  }
  // An unlisted code is no error: state 0 comes out as "0".
  return std::to_string(value);
}

}  // namespace

std::string CridRecord::protection_label(std::int32_t value) {
  return label(german::kProtection, value);
}

std::string CridRecord::recording_state_label(std::int32_t value) {
  return label(german::kRecordingState, value);
}

// The whole value is compared, not its bits: 5 matches neither 1 nor 4 and gives "5".
std::string CridRecord::recording_type_label(std::int32_t value) {
  return label(german::kRecordingType, value);
}
