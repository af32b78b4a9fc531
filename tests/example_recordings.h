// The example recordings bundled in examples/, as stored values.
#ifndef CRID_TESTS_EXAMPLE_RECORDINGS_H_
#define CRID_TESTS_EXAMPLE_RECORDINGS_H_

#include <string>
#include <vector>

#include "crid_builder.h"

// An evening news magazine, recorded in two pieces as part of a series.
inline CridSpec abendjournal() {
  CridSpec c;
  c.id = 815;
  c.recording_state = 3;
  c.epg_start_time = 1199304900;  // 2008-01-02 20:15:00 UTC
  c.epg_end_time = 1199307600;    // 2008-01-02 21:00:00 UTC
  c.recording_type = 4;
  c.series_id = 17;
  c.title = "Abendjournal";
  c.pieces = {{"aufnahme_teil1", 1199304780, 0, 13500000},
              {"aufnahme_teil2", 1199306100, 13500000, 24300000}};
  c.epg_short_text = "Nachrichten aus der Region";
  c.epg_long_text = "Berichte, Interviews und das Wetter.";
  return c;
}

// A crime film, recorded in two pieces; its long text holds a line break.
inline CridSpec abendkrimi() {
  CridSpec c;
  c.id = 4294967338;
  c.recording_state = 3;
  c.epg_start_time = 1136138400;  // 2006-01-01 18:00:00 UTC
  c.epg_end_time = 1136143800;
  c.recording_type = 1;
  c.title = "Abendkrimi";
  c.pieces = {{"abendkrimi.001", 1136138280, 0, 24300000},
              {"abendkrimi.002", 1136141100, 24300000, 48600000}};
  c.epg_short_text = "Kriminalfilm, Deutschland 2005";
  c.epg_long_text = "Eine Kommissarin ermittelt.\x8A" "Folge 12 der Reihe.";
  return c;
}

// A locked summer recording still running, with German umlauts in Latin-1.
inline CridSpec sommerfest() {
  CridSpec c;
  c.id = 20080702;
  c.recording_state = 2;
  c.epg_start_time = 1215029700;  // 2008-07-02 20:15:00 UTC
  c.epg_end_time = 1215036000;
  c.recording_type = 32;
  c.protected_flag = 1;
  c.title = "Sommerfest am See";
  c.pieces = {{"sommerfest.001", 1215029580, 0, 10000000}};
  c.epg_short_text = "Live aus K\xF6ln";
  c.epg_long_text = "Musik, G\xE4ste und \x8A" "ein Feuerwerk \xFC" "ber dem Wasser.";
  return c;
}

struct Example {
  const char* file;
  CridSpec (*values)();  // The stored values of the file.
};

inline const std::vector<Example>& examples() {
  static const std::vector<Example> all = {
      {"abendjournal.crid", abendjournal},
      {"abendkrimi.crid", abendkrimi},
      {"sommerfest.crid", sommerfest},
  };
  return all;
}

#endif  // CRID_TESTS_EXAMPLE_RECORDINGS_H_
