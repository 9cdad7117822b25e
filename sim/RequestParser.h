#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vondrel::sim {

// An HTTP request parser that keeps every header line as it arrived: names in their own case,
// repeated names in their own places (a field container would group them), and the body as
// bytes. Beast does the parsing; this only records.
class RequestParser : public boost::beast::http::basic_parser<true> {
  public:
    using string_view = boost::beast::string_view;
    using error_code = boost::system::error_code;

    std::string method;
    std::string target;
    int version = 11;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
    bool expectContinue = false;

  private:
    void on_request_impl(boost::beast::http::verb, string_view methodText, string_view targetText,
                         int httpVersion, error_code&) override {
        method.assign(methodText.data(), methodText.size());
        target.assign(targetText.data(), targetText.size());
        version = httpVersion;
    }
    void on_response_impl(int, string_view, int, error_code&) override {}
    void on_field_impl(boost::beast::http::field name, string_view nameText, string_view value,
                       error_code&) override {
        fields.emplace_back(std::string(nameText.data(), nameText.size()),
                            std::string(value.data(), value.size()));
        if (name == boost::beast::http::field::expect &&
            boost::beast::iequals(value, "100-continue")) {
            expectContinue = true;
        }
    }
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
        if (length && *length < (64u << 20)) {
            body.reserve(std::size_t(*length));
        }
    }
    std::size_t on_body_impl(string_view data, error_code&) override {
        body.append(data.data(), data.size());
        return data.size();
    }
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view data, error_code&) override {
        body.append(data.data(), data.size());
        return data.size();
    }
    void on_finish_impl(error_code&) override {}
};

}  // namespace vondrel::sim
