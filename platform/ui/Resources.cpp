#include "platform/ui/Resources.h"

#include "platform/ui/Picture.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace {

struct Table {
    std::mutex lock;
    std::map<unsigned, std::vector<std::string>> iconPaths;
    std::map<unsigned, std::string> bitmapPaths;
    std::map<unsigned, std::string> strings;
    std::map<unsigned, std::string> descriptions;
    std::map<unsigned, DialogTemplate> dialogs;
    // Images read once per id, shared by every handle.
    std::map<unsigned, std::vector<QImage>> iconImages;
    std::map<unsigned, QImage> bitmapImages;
    // Their 2x images, element by element (null where a size has none).
    std::map<unsigned, std::vector<QImage>> iconImages2x;
    std::map<unsigned, QImage> bitmapImages2x;
    // Every handle ever given out: kept for the whole run so that no handle dangles.
    std::vector<std::unique_ptr<Picture>> pictures;
};

Table& GetTable() {
    static Table table;
    return table;
}

// Pictures at twice the size lie beside the others under the same name with "@2x" before the
// extension (fw.png, fw@2x.png), as the desktop's icon themes have them.
constexpr const char* DOUBLE_SUFFIX = "@2x";

QImage ReadImage(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    return reader.read();
}

// The 2x image of the picture at `path`, or a null image when there is none, or when its size
// is not exactly twice the picture's.
QImage ReadDoubleImage(const std::string& path, const QImage& single) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    const std::string doublePath = path.substr(0, dot) + DOUBLE_SUFFIX + path.substr(dot);
    if (!QFileInfo::exists(QString::fromStdString(doublePath))) {
        return {};
    }
    QImage image = ReadImage(doublePath);
    return image.size() == single.size() * 2 ? image : QImage();
}

IconHandle NewPicture(Table& table, Picture::Kind kind, unsigned nID, std::vector<QImage> images,
                      std::vector<QImage> images2x) {
    auto picture = std::make_unique<Picture>();
    picture->kind = kind;
    picture->nID = nID;
    picture->images = std::move(images);
    picture->images2x = std::move(images2x);
    const auto description = table.descriptions.find(nID);
    if (description != table.descriptions.end()) {
        picture->description = description->second;
    }
    table.pictures.push_back(std::move(picture));
    return table.pictures.back().get();
}

} // namespace

qint64 Picture::Key() const {
    if (bDestroyed || images.empty()) {
        return 0;
    }
    return images.front().cacheKey();
}

QPixmap Picture::ToPixmap() const {
    if (bDestroyed || images.empty()) {
        return {};
    }
    const qreal ratio = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    if (m_pixmapRatio != ratio) {
        m_pixmap = MakePixmap(ratio);
        m_pixmapRatio = ratio;
    }
    return m_pixmap;
}

QPixmap Picture::MakePixmap(qreal ratio) const {
    // The size shown, in device-independent pixels.
    const QSize shown =
        kind == Kind::Bitmap ? images.front().size() : QSize(SYSTEM_ICON_SIZE, SYSTEM_ICON_SIZE);
    // Never made smaller than its own pixels; above one device pixel per pixel the 2x images
    // serve too, so a screen between one and two (a fractional desktop scale) is drawn down
    // from the sharper image, never up from the smaller one.
    const qreal scale = std::max(ratio, 1.0);
    const QSize device(qRound(shown.width() * scale), qRound(shown.height() * scale));
    std::vector<const QImage*> candidates;
    for (const QImage& image : images) {
        candidates.push_back(&image);
    }
    if (scale > 1.0) {
        for (const QImage& image : images2x) {
            if (!image.isNull()) {
                candidates.push_back(&image);
            }
        }
    }
    // A bitmap has one image of each; an icon, the smallest size that covers the screen's
    // pixels, else the largest.
    const QImage* best = nullptr;
    for (const QImage* image : candidates) {
        const bool bigEnough = image->width() >= device.width();
        if (best == nullptr) {
            best = image;
        } else if (bigEnough &&
                   (best->width() < device.width() || image->width() < best->width())) {
            best = image;
        } else if (!bigEnough && best->width() < device.width() && image->width() > best->width()) {
            best = image;
        }
    }
    QPixmap pixmap =
        QPixmap::fromImage(best->size() == device ? *best
                                                  : best->scaled(device, Qt::IgnoreAspectRatio,
                                                                 Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(static_cast<qreal>(device.width()) / shown.width());
    return pixmap;
}

QIcon Picture::ToIcon() const {
    QIcon icon;
    if (bDestroyed) {
        return icon;
    }
    for (const QImage& image : images) {
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

namespace Resources {

void RegisterIcon(unsigned nID, std::vector<std::string> paths) {
    Table& table = GetTable();
    std::lock_guard guard(table.lock);
    table.iconPaths[nID] = std::move(paths);
    table.iconImages.erase(nID);
    table.iconImages2x.erase(nID);
}

void RegisterBitmap(unsigned nID, std::string path) {
    Table& table = GetTable();
    std::lock_guard guard(table.lock);
    table.bitmapPaths[nID] = std::move(path);
    table.bitmapImages.erase(nID);
    table.bitmapImages2x.erase(nID);
}

void RegisterString(unsigned nID, std::string text) {
    Table& table = GetTable();
    std::lock_guard guard(table.lock);
    table.strings[nID] = std::move(text);
}

void RegisterDialog(DialogTemplate dialogTemplate) {
    Table& table = GetTable();
    std::lock_guard guard(table.lock);
    const unsigned nID = dialogTemplate.nID;
    table.dialogs[nID] = std::move(dialogTemplate);
}

void DescribePicture(unsigned nID, std::string description) {
    Table& table = GetTable();
    std::lock_guard guard(table.lock);
    table.descriptions[nID] = std::move(description);
}

const DialogTemplate* FindDialog(unsigned nID) {
    Table& table = GetTable();
    std::lock_guard guard(table.lock);
    const auto it = table.dialogs.find(nID);
    return it == table.dialogs.end() ? nullptr : &it->second;
}

} // namespace Resources

IconHandle LoadIcon(unsigned nID) {
    Table& table = GetTable();
    std::lock_guard guard(table.lock);
    auto cached = table.iconImages.find(nID);
    if (cached == table.iconImages.end()) {
        const auto paths = table.iconPaths.find(nID);
        if (paths == table.iconPaths.end()) {
            return nullptr;
        }
        std::vector<QImage> images;
        std::vector<QImage> images2x;
        for (const std::string& path : paths->second) {
            QImage image = ReadImage(path);
            if (!image.isNull()) {
                images2x.push_back(ReadDoubleImage(path, image));
                images.push_back(std::move(image));
            }
        }
        if (images.empty()) {
            return nullptr;
        }
        table.iconImages2x[nID] = std::move(images2x);
        cached = table.iconImages.emplace(nID, std::move(images)).first;
    }
    return NewPicture(table, Picture::Kind::Icon, nID, cached->second, table.iconImages2x[nID]);
}

BitmapHandle LoadBitmap(unsigned nID) {
    Table& table = GetTable();
    std::lock_guard guard(table.lock);
    auto cached = table.bitmapImages.find(nID);
    if (cached == table.bitmapImages.end()) {
        const auto path = table.bitmapPaths.find(nID);
        if (path == table.bitmapPaths.end()) {
            return nullptr;
        }
        QImage image = ReadImage(path->second);
        if (image.isNull()) {
            return nullptr;
        }
        table.bitmapImages2x[nID] = ReadDoubleImage(path->second, image);
        cached = table.bitmapImages.emplace(nID, std::move(image)).first;
    }
    return NewPicture(table, Picture::Kind::Bitmap, nID, {cached->second},
                      {table.bitmapImages2x[nID]});
}

bool DestroyIcon(IconHandle hIcon) {
    if (hIcon == nullptr) {
        return false;
    }
    Table& table = GetTable();
    std::lock_guard guard(table.lock);
    for (auto& picture : table.pictures) {
        if (picture.get() == hIcon) {
            picture->bDestroyed = true;
            picture->images.clear();
            return true;
        }
    }
    return false;
}

bool LoadString(unsigned nID, std::string& text) {
    Table& table = GetTable();
    std::lock_guard guard(table.lock);
    const auto it = table.strings.find(nID);
    if (it == table.strings.end()) {
        text.clear();
        return false;
    }
    text = it->second;
    return true;
}
