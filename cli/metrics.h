#pragma once
// The run's figures for Prometheus, as a file for node_exporter's textfile
// collector: written after the run, replaced atomically, so the collector
// never reads half a file.

#include <filesystem>
#include <string>

#include "cli/report_output.h"

namespace zrk::cli {

// The Prometheus text format (version 0.0.4) of a finished run that ended
// with `exitCode`, every name prefixed zrktamir_.
std::string metricsText(const RunRecord& run, int exitCode);

// Writes the text beside `file` and renames it into place, readable by all
// (the collector runs as its own user). Whatever held the name before, a link
// included, is replaced; the file is ours, mode 0644.
void writeMetricsFile(const std::filesystem::path& file, const RunRecord& run, int exitCode);

}  // namespace zrk::cli
