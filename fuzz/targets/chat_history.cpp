// A chat session file (one JSON entry per line, possibly cut short or damaged): it reads as far as it can
// be read, with a summary whose title stays valid UTF-8 when the message was, and never fails on content.
#include <cstdint>
#include <string_view>

#include "commands/chat/history.hpp"
#include "support/app_data.hpp"
#include "support/scratch.hpp"

using namespace talven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = fuzz::app_data_dir() / "session.jsonl";
  fuzz::write_bytes(file, {reinterpret_cast<const char*>(data), size});
  auto record = chat::read_session_file(file);
  if (!record) fuzz::fail("a readable session file was refused: " + record.error());
  // What load_chat_session answers must be serialisable as the reply.
  (void)dump_compact(chat_session_record_json(record->summary, record->entries));
  return 0;
}
