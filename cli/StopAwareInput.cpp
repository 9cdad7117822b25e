#include "StopAwareInput.h"

#include <cstdint>

namespace vondrel {

StopAwareInput::int_type StopAwareInput::underflow() {
    std::size_t got = 0;
    if (file_.read(reinterpret_cast<std::uint8_t*>(buffer_.data()), buffer_.size(), got) !=
        StopAwareFile::Status::data)
        return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(buffer_[0]);
}

}  // namespace vondrel
