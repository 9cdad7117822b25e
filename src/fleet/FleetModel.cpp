#include "fleet/FleetModel.h"

#include <functional>
#include <mutex>
#include <string_view>

#include "net/Ipv4Address.h"

namespace vondrel {

namespace {

std::optional<std::uint32_t> keyOf(const std::string& text) {
    const auto address = net::parseReportedIpv4(text);
    if (!address)
        return std::nullopt;
    return address->value();
}

}  // namespace

FleetModel::FleetModel(CriticalLock& lock, Clock& clock, HealthRule rule)
    : lock_(lock), clock_(clock), rule_(rule) {}

void FleetModel::setObserver(Observer observer) {
    std::lock_guard guard(lock_);
    observer_ = std::move(observer);
}

void FleetModel::setRule(const HealthRule& rule) {
    std::lock_guard guard(lock_);
    rule_ = rule;
}

void FleetModel::setFingerprintCompare(const FingerprintCompare& compare) {
    std::lock_guard guard(lock_);
    compare_ = compare;
}

std::optional<std::string> FleetModel::canonicalAddress(const std::string& text) {
    const auto address = net::parseReportedIpv4(text);
    if (!address)
        return std::nullopt;
    return address->text();
}

FleetModel::Entry* FleetModel::find(const std::string& canonical) {
    const auto key = keyOf(canonical);
    if (!key)
        return nullptr;
    const auto found = entries_.find(*key);
    return found == entries_.end() ? nullptr : &found->second;
}

FleetModel::Entry& FleetModel::add(const std::string& canonical, Clock::TimePoint now) {
    Entry& entry = entries_[*keyOf(canonical)];
    entry.record.address = canonical;
    entry.record.healthSince = now;
    return entry;
}

void FleetModel::notify(const FleetChange& change) {
    if (observer_)
        observer_(change);
}

bool FleetModel::expect(const std::string& address) {
    const auto canonical = canonicalAddress(address);
    if (!canonical)
        return false;
    std::lock_guard guard(lock_);
    const auto now = clock_.now();
    Entry* entry = find(*canonical);
    const bool added = entry == nullptr;
    if (added)
        entry = &add(*canonical, now);
    if (entry->record.expected)
        return true;
    entry->record.expected = true;
    entry->record.expectedAt = now;
    const bool healthChanged = rule_.reassess(entry->record, now);
    notify({*canonical, added, healthChanged});
    return true;
}

bool FleetModel::applyProbe(const ProbeResult& probe) {
    const auto canonical = canonicalAddress(probe.address);
    if (!canonical)
        return false;
    std::lock_guard guard(lock_);
    const auto now = clock_.now();
    Entry* entry = find(*canonical);
    const bool added = entry == nullptr;
    if (added) {
        if (probe.outcome != ProbeOutcome::answered)
            return false;
        entry = &add(*canonical, now);
    }
    const Health before = entry->record.health;
    rule_.applyProbe(entry->record, probe, now);
    notify({*canonical, added, added || entry->record.health != before});
    return true;
}

bool FleetModel::applyFrame(const std::string& address, const FrameFingerprint& frame) {
    const auto canonical = canonicalAddress(address);
    if (!canonical)
        return false;
    std::lock_guard guard(lock_);
    Entry* entry = find(*canonical);
    if (entry == nullptr)
        return false;
    const bool changed = !entry->frame || screenChanged(*entry->frame, frame, compare_);
    if (changed) {
        entry->frame = frame;
        entry->frameBytes.reset();
    }
    const Health before = entry->record.health;
    rule_.applyFrame(entry->record, changed, clock_.now());
    notify({*canonical, false, entry->record.health != before});
    return true;
}

bool FleetModel::applyJpegFrame(const std::string& address, const std::uint8_t* data,
                                std::size_t size) {
    const auto canonical = canonicalAddress(address);
    if (!canonical || data == nullptr)
        return false;
    const std::size_t bytes =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size));
    FingerprintCompare compare;
    {
        std::lock_guard guard(lock_);
        Entry* entry = find(*canonical);
        if (entry == nullptr)
            return false;
        if (entry->frame && entry->frameBytes == bytes) {
            const Health before = entry->record.health;
            rule_.applyFrame(entry->record, false, clock_.now());
            notify({*canonical, false, entry->record.health != before});
            return true;
        }
        compare = compare_;
    }
    const auto frame = fingerprintJpeg(data, size, compare);
    if (!frame || !applyFrame(*canonical, *frame))
        return false;
    std::lock_guard guard(lock_);
    if (Entry* entry = find(*canonical))
        entry->frameBytes = bytes;
    return true;
}

std::size_t FleetModel::reassessAll() {
    std::lock_guard guard(lock_);
    const auto now = clock_.now();
    std::size_t changed = 0;
    for (auto& [key, entry] : entries_) {
        if (rule_.reassess(entry.record, now)) {
            ++changed;
            notify({entry.record.address, false, true});
        }
    }
    return changed;
}

std::optional<PhoneRecord> FleetModel::record(const std::string& address) const {
    const auto key = keyOf(address);
    if (!key)
        return std::nullopt;
    std::lock_guard guard(lock_);
    const auto found = entries_.find(*key);
    if (found == entries_.end())
        return std::nullopt;
    return found->second.record;
}

std::vector<PhoneRecord> FleetModel::records() const {
    std::lock_guard guard(lock_);
    std::vector<PhoneRecord> all;
    all.reserve(entries_.size());
    for (const auto& [key, entry] : entries_)
        all.push_back(entry.record);
    return all;
}

std::size_t FleetModel::size() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

std::vector<std::size_t> FleetModel::healthCounts() const {
    std::lock_guard guard(lock_);
    std::vector<std::size_t> counts(std::size(kAllHealths), 0);
    for (const auto& [key, entry] : entries_)
        ++counts[static_cast<std::size_t>(entry.record.health)];
    return counts;
}

std::size_t FleetModel::expectedCount() const {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const auto& [key, entry] : entries_)
        count += entry.record.expected ? 1 : 0;
    return count;
}

}  // namespace vondrel
