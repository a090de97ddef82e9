// Terminal bytes through the key decoder into the line editor, on a screen
// of a width and at a start column the first two bytes choose: every key
// takes bytes that are there, and the editor's line, edit position and
// display column stay within their bounds whatever the keys do.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "ui/line_editor.h"

namespace {

void CheckEditor(const kaldo::LineEditor& editor) {
  FUZZ_CHECK(editor.line.size() <= kaldo::kMaxTypedLength);
  FUZZ_CHECK(editor.position <= editor.line.size());
  FUZZ_CHECK(editor.line.find('\0') == std::string::npos);
  FUZZ_CHECK(editor.group.size() <= kaldo::kGroupSize);
  FUZZ_CHECK(editor.column >= 1 && editor.column <= editor.width + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int width = 8 + data[0] % 193;
  const int column = 1 + data[1] % (width + 1);
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  kaldo::LineEditor editor = kaldo::StartEditor(width, column);
  CheckEditor(editor);
  bool toStream = (data[1] & 0x80) != 0;
  while (!bytes.empty()) {
    kaldo::DecodedKey decoded = kaldo::DecodeKey(bytes, false);
    if (decoded.length == 0) decoded = kaldo::DecodeKey(bytes, true);
    FUZZ_CHECK(decoded.length > 0 && decoded.length <= bytes.size());
    bytes.remove_prefix(decoded.length);
    if (decoded.key.kind == kaldo::Key::End) continue;
    const kaldo::EditResult result = kaldo::HandleKey(editor, decoded.key);
    CheckEditor(editor);
    if (result == kaldo::EditResult::Continue) {
      editor.ops.clear();
      continue;
    }
    if (result == kaldo::EditResult::Accept) {
      kaldo::AcceptLine(editor, toStream);
    } else {
      kaldo::MoveToEnd(editor, toStream);
      FUZZ_CHECK(editor.position == editor.line.size());
    }
    CheckEditor(editor);
    editor = kaldo::StartEditor(width, column);
    toStream = !toStream;
  }
  kaldo::ApplyGroup(editor);
  CheckEditor(editor);
  return 0;
}
