// Every German text that the tools print.
#ifndef CRID_PRESENT_GERMAN_H_
#define CRID_PRESENT_GERMAN_H_

#include <cstdint>

namespace german {

// A coded value and its German text.
struct Label {
  std::int32_t value;
  const char* text;
};

// Lock state (protected_flag).
inline constexpr Label kProtection[] = {
    {0, "nicht gesperrt"},
    {1, "gesperrt"},
};

// State of the recording (recording_state).
inline constexpr Label kRecordingState[] = {
    {1, "Timer"},
    {2, "wird aufgenommen"},
    {3, "fertig aufgenommen"},
    {4, "Aufnahme Fehlerhaft"},
};

// Kind of recording (recording_type): single-bit codes only.
inline constexpr Label kRecordingType[] = {
    {1, "EPG Einzelaufnahme (Timer)"},
    {2, "manuelle Einzelaufnahme (Timer)"},
    {4, "EPG Serienaufnahme (Timer)"},
    {8, "manuelle Serienaufnahme (Timer)"},
    {32, "manuelle Aufnahme"},
};

// The report's labels: name padded to 16 columns, a colon and a blank.
inline constexpr char kTitle[] = "Titel           : ";
inline constexpr char kSubtitle[] = "Untertitel      : ";
inline constexpr char kFilename[] = "Dateiname       : ";
inline constexpr char kRecordingKind[] = "Art der Aufnahme: ";
inline constexpr char kEpgStart[] = "Anfang laut EPG : ";
inline constexpr char kEpgEnd[] = "Ende laut EPG   : ";
inline constexpr char kState[] = "Status          : ";
inline constexpr char kId[] = "ID              : ";
inline constexpr char kSeriesId[] = "Serien-ID       : ";
inline constexpr char kLock[] = "Speere          : ";
inline constexpr char kPieceCount[] = "Anzahl FMPEG    : ";
inline constexpr char kFirstPiece[] = "FMPEG Datei #1  : ";
// A later piece: kPiece, its number, kPieceEnd.
inline constexpr char kPiece[] = "FMPEG Datei #";
inline constexpr char kPieceEnd[] = "  : ";
inline constexpr char kContentHeading[] = "\nAus dem Inhalt:\n";

// The not-found line: kNotFoundBefore, the path as given, kNotFoundAfter.
inline constexpr char kNotFoundBefore[] = "Die Aufnahme \"";
inline constexpr char kNotFoundAfter[] = "\" konnte nicht gefunden werden!\n";

}  // namespace german

#endif  // CRID_PRESENT_GERMAN_H_
