/*
 * Builds the band rule that, before each address label, chooses from two columns of the record
 * which service-mark shape and which label texts print. The constructor looks up the eight
 * template objects and the two column indices once and keeps pointers into the template. A
 * template missing an object therefore fails when the rule is made, not in the middle of a print.
 * beforeBand then only sets visibility flags, which stay as set until the next label sets them
 * again.
 */
#include "reports/ServiceMarkRule.h"

#include <initializer_list>

#include "core/Error.h"
#include "core/JobTable.h"

namespace reports {

namespace {

class ServiceMarkRule : public BandRule {
  public:
    explicit ServiceMarkRule(Template& t)
        : quadrado_(need(t, "quadrado")),
          circulo_(need(t, "circulo")),
          elipse_(need(t, "elipse")),
          lblservico_(need(t, "lblservico")),
          lblServicoItalico_(need(t, "lblServicoItalico")),
          lblcontrato_(need(t, "lblcontrato")),
          lblcorreios_(need(t, "lblcorreios")),
          LogoPequeno_(need(t, "LogoPequeno")),
          family_(core::jobColumnIndex("ctt_cbo")),
          italico_(core::jobColumnIndex("Italico")) {}

    void beforeBand(const RecordView& record) override {
        const QString family = record.value(family_).trimmed();
        // The family is compared as a number with 0, 2 and 3 and as text with "1".
        bool isNumber = false;
        // Trimming first lets " 2 " count as 2, and "02" also gives 2. But "01" gives 1 without
        // being equal to "1", so it falls to the last branch and loses its mark.
        const int number = family.toInt(&isNumber);
        const bool f0 = isNumber && number == 0;
        const bool f1 = family == "1";
        const bool f2 = isNumber && number == 2;
        const bool f3 = isNumber && number == 3;

        // The four cases exclude one another, and each leaves at most one of the square, ellipse
        // and circle visible; nothing later in this method touches the three shapes.
        if (f0) {
            hide({quadrado_, elipse_, circulo_, lblservico_, lblcontrato_, lblcorreios_,
                  LogoPequeno_});
        } else if (f1) {
            hide({circulo_, elipse_});
            show({quadrado_, lblservico_, lblcontrato_, lblcorreios_, LogoPequeno_});
        } else if (f2) {
            hide({quadrado_, circulo_});
            show({elipse_, lblservico_, lblcontrato_, lblcorreios_, LogoPequeno_});
        } else if (f3) {
            hide({elipse_, quadrado_});
            show({circulo_, lblservico_, lblcontrato_, lblcorreios_, LogoPequeno_});
        } else {
            // A family outside the service table (empty): no mark, no contract line, no
            // "Correios", so the label never shows a mark left over from the label before it.
            hide({quadrado_, elipse_, circulo_, lblcontrato_, lblcorreios_});
        }
        bool italicOk = false;
        // An Italico that reads as 1 after trimming swaps the upright service name for the italic
        // one, except in family 0. An empty or non-numeric value keeps the upright one.
        const int italic = record.value(italico_).trimmed().toInt(&italicOk);
        if (italicOk && italic == 1 && !f0) {
            hide({lblservico_});
            show({lblServicoItalico_});
        } else {
            show({lblservico_});
            hide({lblServicoItalico_});
        }
        show({LogoPequeno_});
    }

  private:
    static void show(std::initializer_list<ReportObject*> objects) {
        for (ReportObject* o : objects) o->setVisible(true);
    }
    static void hide(std::initializer_list<ReportObject*> objects) {
        for (ReportObject* o : objects) o->setVisible(false);
    }

    // Throws instead of returning nullptr, so beforeBand can use every stored pointer without
    // checking it.
    static ReportObject* need(Template& t, const char* name) {
        ReportObject* o = t.find(name);
        if (!o)
            throw core::Error(QString("Modelo %1: a regra da marca de serviço precisa do objeto %2")
                                  .arg(t.name(), name));
        return o;
    }

    ReportObject *quadrado_, *circulo_, *elipse_, *lblservico_, *lblServicoItalico_, *lblcontrato_,
        *lblcorreios_, *LogoPequeno_;
    int family_, italico_;
};

}  // namespace

std::unique_ptr<BandRule> makeServiceMarkRule(Template& t) {
    return std::make_unique<ServiceMarkRule>(t);
}

}  // namespace reports
