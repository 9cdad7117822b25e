#pragma once

#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <map>

namespace vondrel {

// Whether the list's background (the palette's base) is dark, so a mark is drawn light on it.
inline bool isDarkBackground(const QPalette& palette) {
    return palette.color(QPalette::Base).lightnessF() < 0.5;
}

// The small icons a list cell wears beside its text, drawn once per palette and kept by the
// caller's key. `draw` paints the 16 x 16 mark, antialiased, on a transparent ground; a selected
// row shows the same picture, so a mark keeps its colour there.
template <typename Key>
class MarkIconCache {
  public:
    static constexpr int kIconSize = 16;

    template <typename Draw>
    QIcon get(Key key, const QPalette& palette, Draw&& draw) {
        if (palette.cacheKey() != paletteKey_) {
            icons_.clear();
            paletteKey_ = palette.cacheKey();
        }
        if (const auto found = icons_.find(key); found != icons_.end())
            return found->second;
        QPixmap pixmap(kIconSize, kIconSize);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            draw(painter);
        }
        QIcon made(pixmap);
        made.addPixmap(pixmap, QIcon::Selected);
        icons_.emplace(key, made);
        return made;
    }

  private:
    qint64 paletteKey_ = -1;
    std::map<Key, QIcon> icons_;
};

}  // namespace vondrel
