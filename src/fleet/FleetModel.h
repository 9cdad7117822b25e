#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fleet/FrameFingerprint.h"
#include "fleet/HealthRule.h"
#include "fleet/PhoneRecord.h"
#include "fleet/ProbeResult.h"
#include "threading/Clock.h"
#include "threading/CriticalLock.h"

namespace vondrel {

// What one change of the model was: whose record, and whether its health changed (a front end
// that shows only health, or writes a line per change of it, looks at that).
struct FleetChange {
    std::string address;
    bool added = false;
    bool healthChanged = false;
};

// The fleet as the product knows it between commands: one PhoneRecord per phone, keyed by its
// canonical address, fed by probe results and screen frames and judged by HealthRule on the
// model's clock.
//
// Thread-safe through the lock it is given: every operation takes it itself (it is re-entrant),
// so the window hands in its one list lock and holds it around a compound read, and the CLI
// hands in a lock of its own. The observer is called on the changing thread with the lock held,
// after the change: it must only copy what it needs or queue work for its own thread, never
// block or call into a widget.
class FleetModel {
  public:
    using Observer = std::function<void(const FleetChange&)>;

    explicit FleetModel(CriticalLock& lock, Clock& clock = Clock::system(), HealthRule rule = {});

    CriticalLock& lock() { return lock_; }
    Clock& clock() { return clock_; }
    const HealthRule& rule() const { return rule_; }
    // Replaces the rule (a front end's --still-after, a test's shorter times); every record is
    // judged by the new one from its next probe, frame or reassessment on.
    void setRule(const HealthRule& rule);
    void setObserver(Observer observer);

    // Marks `address` as expected by an inventory; a phone not known yet gets a record that is
    // missing until it answers. False for what is no device address.
    bool expect(const std::string& address);

    // Folds in one probe. An answer is filed under the address the phone reported, made
    // canonical (a new phone gets a record); a failure only counts against a phone the model
    // knows. False when nothing was filed (a failure of an unknown phone, no device address).
    bool applyProbe(const ProbeResult& probe);

    // Folds in one frame of the phone's screen, compared with the one before by `compare`.
    // False when the phone is unknown.
    bool applyFrame(const std::string& address, const FrameFingerprint& frame);
    // As applyFrame for JPEG bytes, fingerprinted here outside the lock; bytes that are no
    // readable JPEG are not a frame (false, nothing changes). A frozen screen comes back as the
    // very same bytes, so bytes equal to the phone's last frame are the same screen without a
    // decode.
    bool applyJpegFrame(const std::string& address, const std::uint8_t* data, std::size_t size);

    // Reassesses every record at the clock's present time (a screen becomes still as time
    // passes, with no probe or frame to say so). Answers how many changed health.
    std::size_t reassessAll();

    std::optional<PhoneRecord> record(const std::string& address) const;
    // Every record, in address order (numeric, octet by octet).
    std::vector<PhoneRecord> records() const;
    std::size_t size() const;
    // How many records stand in each health, indexed by Health.
    std::vector<std::size_t> healthCounts() const;
    // How many records are expected by the inventory.
    std::size_t expectedCount() const;

    // The canonical address of `text`, or nothing when it is no device address.
    static std::optional<std::string> canonicalAddress(const std::string& text);

    const FingerprintCompare& fingerprintCompare() const { return compare_; }
    void setFingerprintCompare(const FingerprintCompare& compare);

  private:
    struct Entry {
        PhoneRecord record;
        std::optional<FrameFingerprint> frame;
        std::optional<std::size_t> frameBytes;  // hash of the last JPEG bytes fingerprinted
    };

    Entry* find(const std::string& canonical);
    Entry& add(const std::string& canonical, Clock::TimePoint now);
    void notify(const FleetChange& change);

    CriticalLock& lock_;
    Clock& clock_;
    HealthRule rule_;
    FingerprintCompare compare_;
    Observer observer_;
    std::map<std::uint32_t, Entry> entries_;  // by the address's numeric value
};

}  // namespace vondrel
