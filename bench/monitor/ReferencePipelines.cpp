/*
 * Two ways to handle a fetched reply, one decoding through the channel and one posting the whole
 * job to the view. Both judge the reply with looksLikeJpeg, and the answer they return depends on
 * that check.
 */
#include "ReferencePipelines.h"

#include <memory>

#include <QImage>

#include "monitor/MonitorCanvas.h"
#include "monitor/MonitorView.h"
#include "monitor/RefreshWorker.h"
#include "monitor/ViewChannel.h"

namespace vondrel::bench {

bool decodeEveryReply(ViewChannel& channel, Bytes& reply) {
    const bool good = looksLikeJpeg(reply);
    if (good) {
        channel.latest().offer(reply, LatestFrame::Compare::storeAlways);
    }
    // decodeLatest stands first so that it runs even when the reply was rejected.
    return channel.decodeLatest() && good;
}

bool decodeOnUiThread(ViewChannel& channel, Bytes& reply) {
    const bool good = looksLikeJpeg(reply);
    if (reply.empty()) {
        return false;
    }
    // The shared pointer keeps the bytes alive for as long as any copy of the posted lambda
    // exists.
    auto bytes = std::make_shared<const Bytes>(std::move(reply));
    reply = Bytes();
    channel.link().postAndWait(
        [bytes](MonitorView& view) {
            QImage picture;
            if (!picture.loadFromData(bytes->data(), static_cast<int>(bytes->size()))) {
                return;
            }
            MonitorCanvas* canvas = view.canvas();
            canvas->setPicture(
                picture.scaled(canvas->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
            FrameCounters& counters = view.channel()->counters();
            // Both counts rise together, and only for a picture that loaded.
            counters.decoded.fetch_add(1, std::memory_order_relaxed);
            counters.drawn.fetch_add(1, std::memory_order_relaxed);
        },
        [&channel] { return channel.stopped(); });
    return good;
}

}  // namespace vondrel::bench
