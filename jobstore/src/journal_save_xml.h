// The XML document that journal saving writes beside every saved image: one
// job's state, result, time, pages, parties, device and image name, in the
// element order the journal's readers and style sheets expect:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <n:ravelle xmlns:n="...">
//   	<log no="1">
//   		<type>Send</type>
//   		...one element per line...
//   	</log>
//   </n:ravelle>
//
// Lines end in CR LF. libxml2 writes the document, so every value is escaped;
// values are trimmed and cleaned of what XML 1.0 cannot carry (control
// characters, malformed UTF-8) first. The file is replaced atomically, so a
// reader never sees half a document.
//
// Also here: the masking of a dial string's hidden digits, and the labels and
// dev.ini keys the elements show. Callers: journal_save.cpp. Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "journal_save_job.h"

namespace zep::smarel {

// Written when "xmlns" is empty or no URI: an empty prefixed namespace is not
// allowed in XML, and a reader would reject every document.
inline constexpr std::string_view kDefaultJournalNamespace = "urn:ravelle:journal";
inline constexpr std::string_view kLabelSection = "RavelleLabelName";
inline constexpr std::string_view kNoDeviceSection = "Device00";

struct JournalXmlContext {
  std::string encoding = "UTF-8";  // Norbel.cfg "xmlencoding"
  std::string xmlns;                // Norbel.cfg "xmlns"
  std::string device_folder;        // folder of dev.ini
  std::string label_folder;         // folder of Language_Log.ini
  std::string file_name;            // the saved image's name
};

// Initialises libxml2 once per process, before its first use from any
// thread (the saving may run on the scheduler's threads).
void initialise_libxml();

// The dial string with its hidden digits (from a "P" up to the next "N")
// taken out and one "*" per hidden character put in front of the visible
// digits (hidden part at the start) or behind them.
std::string mask_fax_number(std::string_view number);

// The encoding a document is written in: the configured name when libxml2
// can write it and it is a well-formed encoding name, else UTF-8.
std::string usable_encoding(std::string_view configured);

// Writes the document for `job` to `path`. 0, or kJournalNotWritten (-712)
// when it was not written completely (the old file, if any, stays).
int32_t write_journal_xml(const std::string& path, const SavedJob& job, const JournalXmlContext& context);

}  // namespace zep::smarel
