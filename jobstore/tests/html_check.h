// A check of the saved HTML journals for their tests: the number of errors
// libxml2's HTML parser reports for a file, so a test can ask that a page
// parses cleanly. The parser's error handler is set only for the one parse
// and put back afterwards.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/xmlerror.h>

#include <filesystem>

namespace zep::testing {

// Errors libxml2's HTML parser reports for the file (-1: it did not parse).
inline int html_errors(const std::filesystem::path& file) {
  int errors = 0;
  xmlSetStructuredErrorFunc(&errors, [](void* count, xmlErrorPtr error) {
    if (error != nullptr && error->level >= XML_ERR_ERROR) ++*static_cast<int*>(count);
  });
  htmlDocPtr doc = htmlReadFile(file.c_str(), nullptr, HTML_PARSE_NONET);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  if (doc == nullptr) return -1;
  xmlFreeDoc(doc);
  return errors;
}

}  // namespace zep::testing
