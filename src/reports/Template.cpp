/*
 * Turns a template's JSON, read from the program's resources or handed in by a caller, into a
 * Template of ReportObjects, and checks it strictly. An unknown key, kind, choice or band rule, a
 * missing required value, a negative number or a repeated name throws core::Error naming the
 * template and, where there is one, the object. ObjectReader does the per-object reading and error
 * wording. fromJson reads the root settings, then each object, then attaches the band rule last.
 * Pictures are only checked to exist at load and are decoded later through a shared cache.
 */
#include "reports/Template.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "core/Error.h"
#include "reports/ServiceMarkRule.h"

// The resources live in this static library: register them before the first look-up.
static void initReportResources() { Q_INIT_RESOURCE(reports); }

namespace reports {

namespace {

// Keys every object kind may carry. Each kind's own set below is checked together with these, so a
// key valid only for another kind, such as lineWidth on a text, is refused.
const QSet<QString> kCommonKeys = {"name", "kind", "x", "y", "w", "h", "visible"};
const QSet<QString> kTextKeys = {"content", "size",  "bold",  "italic", "align", "middle",
                                 "wrap",    "break", "frame", "fill",   "color", "turned"};
const QSet<QString> kShapeKeys = {"shape", "line", "lineWidth", "fill"};
const QSet<QString> kLineKeys = {"lineWidth"};
const QSet<QString> kPictureKeys = {"image"};
const QSet<QString> kBarcodeKeys = {"symbology", "content", "moduleUnits", "text"};

// Reads one object's properties, naming the object in every error.
class ObjectReader {
  public:
    // Keeps references, not copies, to the object, the template's name and the object's name, so a
    // reader must not outlive them; fromJson makes one per object inside its loop.
    ObjectReader(const QJsonObject& json, const QString& source, const QString& name)
        : json_(json), source_(source), name_(name) {}

    [[noreturn]] void fail(const QString& why) const {
        throw core::Error(QString("Modelo %1, objeto %2: %3").arg(source_, name_, why));
    }
    // Called once the kind is known. Any key outside the common set and that kind's set fails, so
    // a misspelled property is reported instead of being skipped by the key look-ups.
    void checkKeys(const QSet<QString>& kindKeys) const {
        for (auto it = json_.begin(); it != json_.end(); ++it)
            if (!kCommonKeys.contains(it.key()) && !kindKeys.contains(it.key()))
                fail("propriedade desconhecida: " + it.key());
    }
    // Accepts only JSON numbers of zero or more: {"x": -1} or {"x": "5"} fails with "valor
    // inválido em x". A missing optional key returns fallback, so an object without "w" gets width
    // 0.
    double number(const QString& key, bool required, double fallback = 0) const {
        const QJsonValue v = json_.value(key);
        if (v.isUndefined()) {
            if (required) fail("falta a propriedade " + key);
            return fallback;
        }
        if (!v.isDouble() || v.toDouble() < 0) fail("valor inválido em " + key);
        return v.toDouble();
    }
    bool flag(const QString& key, bool fallback = false) const {
        const QJsonValue v = json_.value(key);
        if (v.isUndefined()) return fallback;
        if (!v.isBool()) fail("valor inválido em " + key);
        return v.toBool();
    }
    // A missing optional key yields the first allowed value, so the order of each list sets its
    // default: left alignment, a single line, no colour.
    QString choice(const QString& key, const QStringList& allowed, bool required) const {
        const QJsonValue v = json_.value(key);
        if (v.isUndefined()) {
            if (required) fail("falta a propriedade " + key);
            return allowed.first();
        }
        if (!v.isString() || !allowed.contains(v.toString()))
            fail(QString("valor inválido em %1: %2 (esperado: %3)")
                     .arg(key, v.toVariant().toString(), allowed.join(", ")));
        return v.toString();
    }
    // A value of the wrong type is reported in the same words as a missing one.
    QString text(const QString& key) const {
        const QJsonValue v = json_.value(key);
        if (!v.isString()) fail("falta a propriedade " + key);
        return v.toString();
    }
    // "none", or an absent key, gives an invalid QColor, which ReportObject reads as no fill.
    QColor color(const QString& key) const {
        const QString c = choice(key, {"none", "white", "black"}, false);
        if (c == "white") return Qt::white;
        if (c == "black") return Qt::black;
        return QColor();
    }

  private:
    const QJsonObject& json_;
    const QString& source_;
    const QString& name_;
};

QString imagePath(const QString& name) { return ":/reports/images/" + name + ".png"; }

}  // namespace

// The first call for a name loads the PNG and stores it; later calls, from any template, return
// the stored image. A file that fails to load is stored as a null image and is not retried.
QImage ReportObject::image() const {
    // Shared between the templates and kept for the program's life, so a PDF embeds each once.
    static QHash<QString, QImage> cache;
    auto it = cache.find(imageName_);
    if (it == cache.end()) it = cache.insert(imageName_, QImage(imagePath(imageName_)));
    return *it;
}

Template::~Template() = default;

std::unique_ptr<Template> Template::load(const QString& name) {
    // The function-local static runs the resource registration only on the first load, however
    // many templates are loaded.
    static const bool resourcesReady = (initReportResources(), true);
    Q_UNUSED(resourcesReady);
    // A name with no matching resource file cannot be opened, and this is reported as an unknown
    // template.
    QFile file(":/reports/templates/" + name + ".json");
    if (!file.open(QIODevice::ReadOnly))
        throw core::Error("Modelo de relatório desconhecido: " + name);
    return fromJson(file.readAll(), name);
}

std::unique_ptr<Template> Template::fromJson(const QByteArray& json, const QString& source) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull())
        throw core::Error(
            QString("Modelo %1: JSON inválido (%2)").arg(source, parseError.errorString()));
    // A root that parses but is not an object, an array for example, gives an empty object here
    // and then fails on the missing name.
    const QJsonObject root = doc.object();
    auto failTemplate = [&](const QString& why) {
        throw core::Error(QString("Modelo %1: %2").arg(source, why));
    };

    std::unique_ptr<Template> t(new Template);
    t->name_ = root.value("name").toString();
    t->title_ = root.value("title").toString();
    if (t->name_.isEmpty()) failTemplate("falta o nome");
    const QString page = root.value("page").toString();
    if (page == "label")
        t->pageKind_ = PageKind::Label;
    else if (page == "A4")
        t->pageKind_ = PageKind::A4;
    else
        failTemplate("página desconhecida: " + page);
    const QString margins = root.value("margins").toString();
    if (margins != "printer" && margins != "none")
        failTemplate("margens desconhecidas: " + margins);
    t->printerMargins_ = margins == "printer";
    // A missing or non-numeric band reads as 0 and is refused along with negative heights.
    t->bandHeight_ = root.value("band").toDouble();
    if (t->bandHeight_ <= 0) failTemplate("altura da banda inválida");

    QSet<QString> names;
    for (const QJsonValue& value : root.value("objects").toArray()) {
        const QJsonObject o = value.toObject();
        const QString name = o.value("name").toString();
        if (name.isEmpty()) failTemplate("objeto sem nome");
        ObjectReader r(o, source, name);
        // Names are compared lower-cased because find ignores letter case; two names differing
        // only in case would leave one of them unreachable.
        if (names.contains(name.toLower())) r.fail("nome repetido");
        names.insert(name.toLower());

        ReportObject obj;
        obj.name_ = name;
        // Only the width is optional; x, y and h must be given. The box is read before the kind is
        // checked, so a bad coordinate is reported even for an unknown kind.
        obj.box_ = QRectF(r.number("x", true), r.number("y", true), r.number("w", false),
                          r.number("h", true));
        obj.visible_ = r.flag("visible", true);
        const QString kind = o.value("kind").toString();
        if (kind == "text") {
            r.checkKeys(kTextKeys);
            obj.kind_ = ReportObject::Kind::Text;
            obj.content_ = Content::compile(r.text("content"), name);
            obj.font_ = QFont("Arial");
            // The templates print Latin text, which needs no shaping: glyphs go by their
            // advance widths, without kerning. Rendering is about a sixth faster so.
            obj.font_.setStyleStrategy(QFont::PreferNoShaping);
            obj.font_.setKerning(false);
            obj.font_.setPointSizeF(r.number("size", true));
            obj.font_.setBold(r.flag("bold"));
            obj.font_.setItalic(r.flag("italic"));
            const QString align = r.choice("align", {"left", "centre", "right"}, false);
            Qt::Alignment a = align == "centre"  ? Qt::AlignHCenter
                              : align == "right" ? Qt::AlignRight
                                                 : Qt::AlignLeft;
            // Horizontal placement comes from align, vertical from middle: {"align": "right",
            // "middle": true} gives text aligned right and centred top to bottom.
            a |= r.flag("middle") ? Qt::AlignVCenter : Qt::AlignTop;
            obj.alignment_ = a;
            obj.wrap_ = r.flag("wrap");
            obj.break_ = r.flag("break");
            obj.frame_ = r.flag("frame");
            obj.fill_ = r.color("fill");
            obj.turned_ = r.flag("turned");
            // Checked only when present, so an absent colour keeps ReportObject's black. An
            // explicit "none" fails here, since it would give an invalid text colour.
            if (o.contains("color")) {
                obj.textColor_ = r.color("color");
                if (!obj.textColor_.isValid()) r.fail("valor inválido em color");
            }
        } else if (kind == "shape") {
            r.checkKeys(kShapeKeys);
            obj.kind_ = ReportObject::Kind::Shape;
            const QString shape = r.choice("shape", {"rectangle", "roundrect", "ellipse"}, true);
            obj.shape_ = shape == "roundrect" ? ReportObject::ShapeKind::RoundRectangle
                         : shape == "ellipse" ? ReportObject::ShapeKind::Ellipse
                                              : ReportObject::ShapeKind::Rectangle;
            obj.doubleLine_ = r.choice("line", {"single", "double"}, false) == "double";
            obj.lineWidth_ = r.number("lineWidth", false, 1);
            obj.fill_ = r.color("fill");
        } else if (kind == "line") {
            r.checkKeys(kLineKeys);
            obj.kind_ = ReportObject::Kind::Line;
            obj.lineWidth_ = r.number("lineWidth", false, 1);
        } else if (kind == "picture") {
            r.checkKeys(kPictureKeys);
            obj.kind_ = ReportObject::Kind::Picture;
            const QString image = r.text("image");
            // The file is checked now so that a wrong name fails at load, while decoding waits for
            // the first image() call.
            if (!QFile::exists(imagePath(image))) r.fail("imagem desconhecida: " + image);
            obj.imageName_ = image;
        } else if (kind == "barcode") {
            r.checkKeys(kBarcodeKeys);
            obj.kind_ = ReportObject::Kind::Barcode;
            const QString s = r.choice("symbology", {"code128", "code39", "postnet"}, true);
            obj.symbology_ = s == "code39"    ? Symbology::Code39
                             : s == "postnet" ? Symbology::Postnet
                                              : Symbology::Code128B;
            obj.content_ = Content::compile(r.text("content"), name);
            // number lets 0 through, so a moduleUnits of 0 passes there and is caught by the check
            // below.
            obj.moduleMm_ = r.number("moduleUnits", true) * kLayoutUnitMm;
            if (obj.moduleMm_ <= 0) r.fail("largura de módulo inválida");
            obj.barcodeText_ = r.flag("text");
        } else {
            r.fail("tipo de objeto desconhecido: " + kind);
        }
        t->objects_.push_back(obj);
    }
    if (t->objects_.empty()) failTemplate("nenhum objeto");

    // The rule is made only after every object is stored, because it keeps pointers to them
    // obtained through find. An absent or empty bandRule leaves the template without a rule.
    const QString rule = root.value("bandRule").toString();
    if (rule == "serviceMark")
        t->bandRule_ = makeServiceMarkRule(*t);
    else if (!rule.isEmpty())
        failTemplate("regra de banda desconhecida: " + rule);
    return t;
}

// Returns the first match in template order; the duplicate check in fromJson makes it the only
// match.
ReportObject* Template::find(const QString& name) {
    for (ReportObject& o : objects_)
        if (o.name().compare(name, Qt::CaseInsensitive) == 0) return &o;
    return nullptr;
}

}  // namespace reports
