#include "platform/ui/Resources.h"

#include "platform/ui/Picture.h"

#include <QImageReader>
#include <QString>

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
    // Every handle ever given out: kept for the whole run so that no handle dangles.
    std::vector<std::unique_ptr<Picture>> pictures;
};

Table& GetTable() {
    static Table table;
    return table;
}

QImage ReadImage(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    return reader.read();
}

IconHandle NewPicture(Table& table, Picture::Kind kind, unsigned nID, std::vector<QImage> images) {
    auto picture = std::make_unique<Picture>();
    picture->kind = kind;
    picture->nID = nID;
    picture->images = std::move(images);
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
    if (!m_bPixmapMade) {
        m_pixmap = MakePixmap();
        m_bPixmapMade = true;
    }
    return m_pixmap;
}

QPixmap Picture::MakePixmap() const {
    if (kind == Kind::Bitmap) {
        return QPixmap::fromImage(images.front());
    }
    // The smallest size that is at least the system size, else the largest.
    const QImage* best = nullptr;
    for (const QImage& image : images) {
        const bool bigEnough = image.width() >= SYSTEM_ICON_SIZE;
        if (best == nullptr) {
            best = &image;
        } else if (bigEnough &&
                   (best->width() < SYSTEM_ICON_SIZE || image.width() < best->width())) {
            best = &image;
        } else if (!bigEnough && best->width() < SYSTEM_ICON_SIZE &&
                   image.width() > best->width()) {
            best = &image;
        }
    }
    if (best->width() == SYSTEM_ICON_SIZE && best->height() == SYSTEM_ICON_SIZE) {
        return QPixmap::fromImage(*best);
    }
    return QPixmap::fromImage(best->scaled(SYSTEM_ICON_SIZE, SYSTEM_ICON_SIZE,
                                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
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
}

void RegisterBitmap(unsigned nID, std::string path) {
    Table& table = GetTable();
    std::lock_guard guard(table.lock);
    table.bitmapPaths[nID] = std::move(path);
    table.bitmapImages.erase(nID);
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
        for (const std::string& path : paths->second) {
            QImage image = ReadImage(path);
            if (!image.isNull()) {
                images.push_back(std::move(image));
            }
        }
        if (images.empty()) {
            return nullptr;
        }
        cached = table.iconImages.emplace(nID, std::move(images)).first;
    }
    return NewPicture(table, Picture::Kind::Icon, nID, cached->second);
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
        cached = table.bitmapImages.emplace(nID, std::move(image)).first;
    }
    return NewPicture(table, Picture::Kind::Bitmap, nID, {cached->second});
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
