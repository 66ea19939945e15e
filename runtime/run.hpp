// One run's state: everything the runtime keeps from one call of the
// program's to the next. RunVarno makes it when the run starts and tears it
// down when the run has ended, so no run sees anything of another.
#pragma once

#include <cstdint>

#include "dos/dos.hpp"
#include "runtime/channel_table.hpp"
#include "runtime/held_first.hpp"
#include "runtime/run_end.hpp"
#include "runtime/text_pool.hpp"

namespace varno {

struct Run {
  explicit Run(dos::Dos& d) : platform(d) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run();

  HeldBlocksFirst platform;  // the platform's DOS, with what is held written first

  // The string space: texts and open channels take from it.
  std::uint32_t space_size = string_space::kNormalSize;
  std::uint32_t space_used = 0;
  TextPool pool;

  // Open channels, highest number first (a run holds a few), and the one
  // whose opening or closing is under way (the critical-error path drops it).
  Channel* channels = nullptr;
  Channel* under_way = nullptr;
  // Made when first needed, from host memory outside the string space;
  // where there is none to spare, blocks go one by one.
  Gathered* gathered = nullptr;
  bool gathered_write = false;  // one write of held blocks under way
  bool critical_held = false;   // a critical error in it, to be handled at its block
  dos::CriticalError held_critical;

  // The end of the run.
  std::int16_t error_code = 0;
  std::uint8_t exit_status = kCompleted;
  bool ending = false;
  bool start_up_failed = false;
  Where end_address;  // the address that began the end
  int call_depth = 0;
  Where call_site;  // the outermost call under way
  bool input_redirected = false;
  bool output_redirected = false;
  int output_drive = -1;       // the drive of a file that standard output is redirected to
  void (*forget)() = nullptr;  // empties the program's module-wide texts when the run ends

  // What start-up changed, to be put back at the end.
  bool vectors_saved = false;
  dos::Vector divide = nullptr, overflow = nullptr, critical = nullptr;
  bool break_check_saved = false;
  bool break_check = false;
  bool resetting_disk = false;  // the critical-error handler's disk reset is under way
  // Host memory set aside for the end of a run whose host memory runs out.
  char* reserve = nullptr;
  bool out_of_memory = false;
};

// The run under way; there is one while RunVarno runs.
inline Run* current_run = nullptr;
inline Run& ThisRun() { return *current_run; }
inline HeldBlocksFirst& Platform() { return current_run->platform; }

}  // namespace varno
