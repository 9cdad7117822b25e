#include "PhoneResult.h"

#include <nlohmann/json.hpp>

#include "control/DeviceStateText.h"

namespace vondrel {

// Each byte is replaced one for one, so "\r\n" becomes two blanks. Bytes of a multi-byte UTF-8
// character are never tabs or line breaks, so they stay whole.
std::string tsvField(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return out;
}

// Quoted when it holds a comma, a quote or a line break; quotes doubled inside.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    // For example, a"b becomes "a""b".
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string formatHeader(OutputFormat format, bool scan) {
    if (format != OutputFormat::csv)
        return "";
    // The column order must match the csv line in formatResult. The scan's columns come last, so
    // the first six are the same in both.
    return scan ? "address,outcome,message,elapsed_ms,http_status,reason,name,running\n"
                : "address,outcome,message,elapsed_ms,http_status,reason\n";
}

std::string formatResult(const PhoneResult& result, OutputFormat format, bool scan) {
    const std::string outcome(outcomeWord(result.outcome));
    switch (format) {
        case OutputFormat::tsv:
            if (scan) {
                return tsvField(result.address) + "\t" + tsvField(result.name) + "\t" +
                       deviceStateText(result.running) + "\t" + outcome + "\t" +
                       tsvField(result.reason) + "\n";
            }
            return tsvField(result.address) + "\t" + tsvField(result.message) + "\t" + outcome +
                   "\t" + tsvField(result.reason) + "\n";
        case OutputFormat::csv: {
            std::string line = csvField(result.address) + "," + outcome + "," +
                               csvField(result.message) + "," + std::to_string(result.elapsedMs) +
                               "," + std::to_string(result.httpStatus) + "," +
                               csvField(result.reason);
            if (scan)
                line += "," + csvField(result.name) + "," + (result.running ? "true" : "false");
            return line + "\n";
        }
        case OutputFormat::json: {
            nlohmann::ordered_json line;
            line["address"] = result.address;
            line["outcome"] = outcome;
            line["message"] = result.message;
            line["elapsed_ms"] = result.elapsedMs;
            line["http_status"] = result.httpStatus;
            line["reason"] = result.reason;
            if (scan) {
                line["name"] = result.name;
                line["running"] = result.running;
            }
            // The texts are UTF-8 already; a stray byte must not end the whole report.
            return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        }
    }
    return "";
}

}  // namespace vondrel
