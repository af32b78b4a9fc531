/*
 * Runs the three label functions of CridRecord over one table of codes and expected texts: a code
 * with a text of its own gives that text, any other its decimal number.
 */
#include <climits>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "record/crid_record.h"

namespace {

struct LabelCase {
  // A plain function pointer fits because the label functions are static members with one
  // signature, so one table serves all three.
  std::string (*label)(std::int32_t);
  std::int32_t value;
  const char* text;
};

TEST(LabelsTest, KnownCodesHaveGermanTextsOthersTheirNumber) {
  // Types match as whole values, not as bit sets: 3 gives "3", not the texts of 1 and 2 joined.
  const LabelCase cases[] = {
      {CridRecord::protection_label, 0, "nicht gesperrt"},
      {CridRecord::protection_label, 1, "gesperrt"},
      {CridRecord::protection_label, 2, "2"},
      {CridRecord::protection_label, -1, "-1"},
      {CridRecord::recording_state_label, 0, "0"},
      {CridRecord::recording_state_label, 1, "Timer"},
      {CridRecord::recording_state_label, 2, "wird aufgenommen"},
      {CridRecord::recording_state_label, 3, "fertig aufgenommen"},
      {CridRecord::recording_state_label, 4, "Aufnahme Fehlerhaft"},
      {CridRecord::recording_state_label, 5, "5"},
      {CridRecord::recording_type_label, 0, "0"},
      {CridRecord::recording_type_label, 1, "EPG Einzelaufnahme (Timer)"},
      {CridRecord::recording_type_label, 2, "manuelle Einzelaufnahme (Timer)"},
      {CridRecord::recording_type_label, 3, "3"},
      {CridRecord::recording_type_label, 4, "EPG Serienaufnahme (Timer)"},
      {CridRecord::recording_type_label, 8, "manuelle Serienaufnahme (Timer)"},
      {CridRecord::recording_type_label, 16, "16"},
      {CridRecord::recording_type_label, 32, "manuelle Aufnahme"},
      {CridRecord::recording_type_label, 64, "64"},
      {CridRecord::recording_type_label, -1, "-1"},
      {CridRecord::recording_type_label, INT32_MIN, "-2147483648"},
      {CridRecord::recording_state_label, INT32_MAX, "2147483647"},
  };
  for (const LabelCase& c : cases) {
    // The label returns a std::string, so this compares characters, not pointers.
    EXPECT_EQ(c.label(c.value), c.text) << "value " << c.value;
  }
}

}  // namespace
