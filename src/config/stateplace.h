// Where a run keeps its state. The run lock and the reply journal belong to
// the request conference: whatever configuration a run reads, two runs on
// one conference take one lock and one journal, so they exclude each other
// and never answer a request twice. The MSGID serial state belongs to the
// address a run answers under, and so stays beside the configuration.
//
// Beside a Squish or JAM base NAME, the lock and journal are NAME.kestra.lck
// and NAME.kestra.jnl: named after the base, so that bases sharing a
// directory keep apart, and ending in extensions no message base uses.
// Inside a *.MSG directory they are kestra.lck and kestra.jnl: no N.MSG
// name, and no lastread file.
#pragma once

#include <cstdint>
#include <string>

struct StatePlaces {
  std::string lock;     // the run lock, beside the conference
  std::string journal;  // the reply journal, beside the conference
  std::string msgid;    // the MSGID serial state, beside the configuration
  // Where versions before kept their journal and lock: beside the
  // configuration. A journal left there is taken over once and removed.
  std::string earlier_journal;
  std::string earlier_lock;
};

// The places for the configuration at `config_path` whose conference is
// `scanarea` of type `areatype` (msgapi's kMsgDirectory, kSquishBase or
// kJamBase).
StatePlaces StatePlacesOf(const std::string& config_path, const std::string& scanarea,
                          std::uint16_t areatype);
