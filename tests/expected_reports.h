// Report texts that several tests expect, as write_report puts them in a
// file (standard output gets one more line feed).
#ifndef CRID_TESTS_EXPECTED_REPORTS_H_
#define CRID_TESTS_EXPECTED_REPORTS_H_

#include <string>

// The report of a record that the reader left fresh, in UTC.
inline std::string fresh_report(const std::string& filename) {
  return "Titel           : \n"
         "Untertitel      : \n"
         "Dateiname       : " + filename + "\n"
         "Art der Aufnahme: 0\n"
         "Anfang laut EPG : Thu Jan  1 00:00:00 1970\n"
         "Ende laut EPG   : Thu Jan  1 00:00:00 1970\n"
         "Status          : 0\n"
         "ID              : 0\n"
         "Speere          : nicht gesperrt\n"
         "Anzahl FMPEG    : 0\n"
         "\n"
         "Aus dem Inhalt:\n"
         "\n";
}

// The report of the evening news example, with its two local times.
inline std::string journal_report(const std::string& filename, const std::string& start,
                                  const std::string& end) {
  return "Titel           : Abendjournal\n"
         "Untertitel      : Nachrichten aus der Region\n"
         "Dateiname       : " + filename + "\n"
         "Art der Aufnahme: EPG Serienaufnahme (Timer)\n"
         "Anfang laut EPG : " + start + "\n"
         "Ende laut EPG   : " + end + "\n"
         "Status          : fertig aufgenommen\n"
         "ID              : 815\n"
         "Serien-ID       : 17\n"
         "Speere          : nicht gesperrt\n"
         "Anzahl FMPEG    : 2\n"
         "FMPEG Datei #1  : aufnahme_teil1\n"
         "FMPEG Datei #2  : aufnahme_teil2\n"
         "\n"
         "Aus dem Inhalt:\n"
         "Berichte, Interviews und das Wetter.\n";
}

// The example's times in UTC.
inline std::string journal_report_utc(const std::string& filename) {
  return journal_report(filename, "Wed Jan  2 20:15:00 2008", "Wed Jan  2 21:00:00 2008");
}

#endif  // CRID_TESTS_EXPECTED_REPORTS_H_
