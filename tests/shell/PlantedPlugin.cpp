// Qt plugins as a stranger would plant them: loading one runs a constructor that appends a line to the file named
// by X01_PLANTED_MARKER. The image plugin claims the "png" key, so Qt loads it as soon as any PNG is read or
// written (it then declines every image); the generic plugin (X01_PLANTED_GENERIC) is loaded while the
// application object is made, when QT_QPA_GENERIC_PLUGINS names "x01planted".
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

#ifdef X01_PLANTED_GENERIC
#include <QGenericPlugin>

class PlantedPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "PlantedGeneric.json")

public:
    QObject* create(const QString&, const QString&) override { return nullptr; }
};
#else
#include <QImageIOPlugin>

class PlantedPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "PlantedPlugin.json")

public:
    Capabilities capabilities(QIODevice*, const QByteArray&) const override { return {}; }
    QImageIOHandler* create(QIODevice*, const QByteArray& = QByteArray()) const override { return nullptr; }
};
#endif

#include "PlantedPlugin.moc"
