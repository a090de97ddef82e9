/*
 * Turns a typed tail into a conversion request: the text is cut at commas into four fields, then
 * the two code fields are read, each as a name first and as a number after that. Errors travel
 * back as numbers, zero meaning none. The first one ends the reading, so a request returned with
 * an error may be only partly filled.
 */
#include "words/command_tail.h"

#include <optional>
#include <string>

#include "base/ascii.h"
#include "words/code_names.h"
#include "words/number_value.h"

namespace kaldo {
namespace {

// Cuts the tail, with a comma appended, at its first four commas. A field
// whose closing comma is missing is an illegal function call (false).
struct Fields {
  // Views into the text that was cut, valid only while that text lives.
  std::string_view field[4];
};
bool CutFields(std::string_view withComma, Fields& fields) {
  std::size_t start = 0;
  for (std::string_view& field : fields.field) {
    const std::size_t comma = withComma.find(',', start);
    // With the comma appended, "a,1,b" has only three, so the fourth search fails; "a,1,b," passes
    // with an empty last field. Anything after the fourth comma is ignored.
    if (comma == std::string::npos) return false;
    field = withComma.substr(start, comma - start);
    start = comma + 1;
  }
  return true;
}

// "-" as a name field of the command tail: a standard stream.
constexpr std::string_view kStandardStream = "-";

}  // namespace

ErrorNumber ReadCodeNumber(std::string_view field, CodeNumber& code) {
  if (const std::optional<CodeNumber> named = CodeOfName(field)) {
    code = *named;
    return 0;
  }
  const NumberValue number = ReadNumberValue(field);
  if (number.error != 0) return number.error;
  const CodeNumberValue rounded = RoundToCodeNumber(number.value);
  // Set even when the rounding reports an error, so the result must be checked before the code is
  // used.
  code = rounded.code;
  return rounded.error;
}

ErrorNumber ReadCodeNumbers(ConversionRequest& request) {
  request.guessSource = NamesTheGuess(request.sourceCodeField);
  request.guessLines = NamesTheLineGuess(request.sourceCodeField);
  const bool guessed = request.guessSource || request.guessLines;
  // A guessed source is not read as a number, and sourceCode keeps the value it had.
  const ErrorNumber error = guessed ? 0 : ReadCodeNumber(request.sourceCodeField, request.sourceCode);
  if (error != 0) return error;
  request.sourceTableName = WithoutOuterBlanks(request.sourceCodeField);
  request.destinationTableName = WithoutOuterBlanks(request.destinationCodeField);
  return ReadCodeNumber(request.destinationCodeField, request.destinationCode);
}

TailRequest RequestFromTail(std::string_view typed) {
  TailRequest parsed;
  ConversionRequest& request = parsed.request;
  // Upper-cased for the screen, as typed for the file system.
  const std::string withComma = std::string(typed) + ',';
  Fields fields;
  if (!CutFields(withComma, fields)) {
    parsed.error = 5;
    return parsed;
  }
  request.sourceName = WithoutOuterBlanks(fields.field[0]);
  request.sourceShown = UpperCased(request.sourceName);
  request.sourceCodeField = fields.field[1];
  request.destinationName = WithoutOuterBlanks(fields.field[2]);
  request.destinationShown = UpperCased(request.destinationName);
  request.destinationCodeField = fields.field[3];
  request.sourceIsStandard = request.sourceName == kStandardStream;
  request.destinationIsStandard = request.destinationName == kStandardStream;
  parsed.error = ReadCodeNumbers(request);
  return parsed;
}

}  // namespace kaldo
