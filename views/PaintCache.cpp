#include "views/PaintCache.h"

#include <list>
#include <unordered_map>

namespace bx::paintcache
{
namespace
{
bool enabled = true;

// A store of images that forgets the entry used longest ago once they hold more than
// `budget` bytes (the newest entry always stays): a window dragged through many sizes
// leaves only its last few backdrops behind.
template <typename Value>
class Store
{
public:
    explicit Store (size_t bytes) : budget (bytes) {}

    Value* find (const std::string& key)
    {
        const auto found = index.find (key);
        if (found == index.end())
            return nullptr;

        order.splice (order.begin(), order, found->second);
        return &found->second->second;
    }

    Value& add (const std::string& key, Value value)
    {
        used += bytesOf (value);
        order.emplace_front (key, std::move (value));
        index[key] = order.begin();

        while (used > budget && order.size() > 1)
        {
            used -= bytesOf (order.back().second);
            index.erase (order.back().first);
            order.pop_back();
        }

        return order.front().second;
    }

    void clear()
    {
        index.clear();
        order.clear();
        used = 0;
    }

private:
    static size_t bytesOf (const Value& v)
    {
        const auto format = v.image.getFormat();
        const size_t pixelBytes = format == juce::Image::SingleChannel ? 1 : (format == juce::Image::RGB ? 3 : 4);
        return (size_t) v.image.getWidth() * (size_t) v.image.getHeight() * pixelBytes;
    }

    size_t budget, used = 0;
    std::list<std::pair<std::string, Value>> order;
    std::unordered_map<std::string, typename std::list<std::pair<std::string, Value>>::iterator> index;
};

struct Mask
{
    juce::Image image;
    juce::Point<int> position; // relative to the shape's integer container
};

Store<Mask>& masks()
{
    static Store<Mask> store (8u << 20);
    return store;
}

struct Surface
{
    juce::Image image;
};

Store<Surface>& surfaces()
{
    static Store<Surface> store (64u << 20);
    return store;
}

void append (std::string& key, const void* data, size_t size)
{
    key.append (static_cast<const char*> (data), size);
}

// juce::DropShadow's blur, which the framework keeps to itself: 2 * radius passes of a
// three-tap filter along every row, then every column.
void blurLine (juce::uint8* d, int num, int delta)
{
    juce::uint32 last = d[0];
    d[0] = (juce::uint8) ((d[0] + d[delta] + 1) / 3);
    d += delta;
    num -= 2;

    do
    {
        const juce::uint32 newLast = d[0];
        d[0] = (juce::uint8) ((last + d[0] + d[delta] + 1) / 3);
        d += delta;
        last = newLast;
    }
    while (--num > 0);

    d[0] = (juce::uint8) ((last + d[0] + 1) / 3);
}

void blur (juce::Image& image, int radius)
{
    const juce::Image::BitmapData bm (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < bm.height; ++y)
        for (int i = 2 * radius; --i >= 0;)
            blurLine (bm.data + bm.lineStride * y, bm.width, 1);

    for (int x = 0; x < bm.width; ++x)
        for (int i = 2 * radius; --i >= 0;)
            blurLine (bm.data + x, bm.height, bm.lineStride);
}

void appendFloat (std::string& key, float value) { append (key, &value, sizeof (value)); }
void appendInt (std::string& key, int value) { append (key, &value, sizeof (value)); }

// JUCE 7 keeps the software renderer's transform to itself. A class derived from the
// renderer may name that protected state, and the pointer to it reads any renderer's.
struct RendererTransform : juce::LowLevelGraphicsSoftwareRenderer
{
    static juce::AffineTransform of (juce::LowLevelGraphicsSoftwareRenderer& renderer)
    {
        const auto state = &RendererTransform::stack;
        return (renderer.*state)->transform.getTransform();
    }
};

// The software renderer behind g while the caches are on: only it draws an image pixel
// for pixel. Other contexts (a printer, a recorder in a test) get the plain drawing.
juce::LowLevelGraphicsSoftwareRenderer* renderer (juce::Graphics& g)
{
    return enabled ? dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()) : nullptr;
}

// A coordinate within the renderer's precision (1/256 px) of a whole pixel is on it.
float snapped (float v)
{
    const auto whole = std::round (v);
    return std::abs (v - whole) < 1.0f / 256.0f ? whole : v;
}
}

void setEnabled (bool on)
{
    enabled = on;
    masks().clear();
    surfaces().clear();
}

bool usable (juce::Graphics& g)
{
    return renderer (g) != nullptr;
}

void drawShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius,
                 juce::Point<int> offset, juce::Rectangle<int> canvas)
{
    if (! usable (g))
    {
        juce::DropShadow (colour, radius, offset).drawForPath (g, path);
        return;
    }

    // The framework cuts the shadow's image to the clip (widened by the radius), so the
    // blur differs near the cut. A repaint of part of the canvas draws it as a paint of
    // the whole canvas does; a clip wider than the canvas counts as it is.
    const auto clip = g.getClipBounds();
    const auto limit = canvas.isEmpty() ? clip : canvas.getUnion (clip);
    const auto container = path.getBounds().getSmallestIntegerContainer();
    const auto area = (container + offset).expanded (radius + 1).getIntersection (limit.expanded (radius + 1));

    if (area.getWidth() <= 2 || area.getHeight() <= 2)
        return;

    // The key: the shape relative to its container, the blur and the image's place.
    const auto origin = container.getPosition().toFloat();
    std::string key;
    appendInt (key, radius);
    for (auto v : { area.getX() - container.getX(), area.getY() - container.getY(), area.getWidth(), area.getHeight(),
                    offset.x, offset.y })
        appendInt (key, v);

    for (juce::Path::Iterator i (path); i.next();)
    {
        appendInt (key, (int) i.elementType);
        for (auto v : { i.x1 - origin.x, i.y1 - origin.y, i.x2 - origin.x, i.y2 - origin.y, i.x3 - origin.x, i.y3 - origin.y })
            appendFloat (key, v);
    }

    auto* mask = masks().find (key);

    if (mask == nullptr)
    {
        juce::Image rendered (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
        {
            juce::Graphics g2 (rendered);
            g2.setColour (juce::Colours::white);
            g2.fillPath (path, juce::AffineTransform::translation ((float) (offset.x - area.getX()),
                                                                   (float) (offset.y - area.getY())));
        }

        blur (rendered, radius);
        mask = &masks().add (key, { rendered, area.getPosition() - container.getPosition() });
    }

    g.setColour (colour);
    g.drawImageAt (mask->image, container.getX() + mask->position.x, container.getY() + mask->position.y, true);
}

void drawCached (juce::Graphics& g, const juce::String& key, juce::Rectangle<int> area, bool opaque,
                 const std::function<void (juce::Graphics&)>& draw)
{
    auto* software = area.isEmpty() ? nullptr : renderer (g);

    // Where g's coordinates land in device pixels. An image can stand in for the drawing
    // only under a scale and a shift (a HiDPI desktop scales by 1.5 or 2); a rotation or a
    // mirror gets the plain drawing.
    const auto transform = software != nullptr ? RendererTransform::of (*software) : juce::AffineTransform();

    if (software == nullptr || transform.mat01 != 0.0f || transform.mat10 != 0.0f || transform.mat00 <= 0.0f
        || transform.mat11 <= 0.0f)
    {
        draw (g);
        return;
    }

    // The image holds the whole device pixels the area touches, drawn as g would draw them.
    const auto device = area.toFloat().transformedBy (transform);
    const auto left = snapped (device.getX()), top = snapped (device.getY());
    const auto right = snapped (device.getRight()), bottom = snapped (device.getBottom());
    const auto pixels = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (left), (int) std::floor (top),
                                                                  (int) std::ceil (right), (int) std::ceil (bottom));
    // Pixels the area's edges cut through are blended with what lies beneath, as plain
    // drawing blends them; with whole edges an opaque image is copied.
    const bool wholeEdges = left == std::floor (left) && top == std::floor (top) && right == std::floor (right)
                         && bottom == std::floor (bottom);
    const bool copied = opaque && wholeEdges;

    // The key: what the caller names, the area, the scale and where in a pixel it starts.
    auto k = key.toStdString();
    for (auto v : { area.getX(), area.getY(), area.getWidth(), area.getHeight() })
        appendInt (k, v);
    for (auto v : { transform.mat00, transform.mat11, left - (float) pixels.getX(), top - (float) pixels.getY() })
        appendFloat (k, v);

    auto* surface = surfaces().find (k);

    if (surface == nullptr)
    {
        juce::Image image (copied ? juce::Image::RGB : juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        {
            juce::Graphics gi (image);
            gi.addTransform (transform.translated ((float) -pixels.getX(), (float) -pixels.getY()));
            draw (gi);
        }
        surface = &surfaces().add (k, { image });
    }

    // An image is drawn at the opacity of the current colour: the caller's last colour
    // must not show through. Back through g's transform, each image pixel lands on one
    // device pixel; the low quality places it on the nearest whole pixel, unresampled.
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (surface->image, juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY())
                                                .followedBy (transform.inverted()));
}
}
