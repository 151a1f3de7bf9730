// A Qt image plugin as a stranger would plant it: loading it runs a constructor that appends a line to the file
// named by X01_PLANTED_MARKER. It claims the "png" key, so Qt loads it as soon as any PNG is read or written;
// it then declines every image, so nothing else changes.
#include <QImageIOPlugin>
#include <cstdio>
#include <cstdlib>

namespace {
struct LoadMarker
{
    LoadMarker()
    {
        if (const char* path = std::getenv("X01_PLANTED_MARKER")) {
            if (std::FILE* f = std::fopen(path, "a")) {
                std::fputs("planted plugin loaded\n", f);
                std::fclose(f);
            }
        }
    }
} g_marker;
} // namespace

class PlantedPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "PlantedPlugin.json")

public:
    Capabilities capabilities(QIODevice*, const QByteArray&) const override { return {}; }
    QImageIOHandler* create(QIODevice*, const QByteArray& = QByteArray()) const override { return nullptr; }
};

#include "PlantedPlugin.moc"
