#include "reports/ServiceMarkRule.h"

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
        const int number = family.toInt(&isNumber);
        const bool f0 = isNumber && number == 0;
        const bool f1 = family == "1";
        const bool f2 = isNumber && number == 2;
        const bool f3 = isNumber && number == 3;

        if (f0 || !(f1 || f2 || f3)) {
            // Family "0", and a family outside the service table alike: no mark, so the
            // label never shows a mark left over from the previous record.
            for (ReportObject* o : {quadrado_, elipse_, circulo_, lblservico_, lblcontrato_,
                                    lblcorreios_, LogoPequeno_})
                o->setVisible(false);
        } else {
            quadrado_->setVisible(f1);
            elipse_->setVisible(f2);
            circulo_->setVisible(f3);
            for (ReportObject* o : {lblservico_, lblcontrato_, lblcorreios_, LogoPequeno_})
                o->setVisible(true);
        }
        bool italicOk = false;
        const bool italic = record.value(italico_).trimmed().toInt(&italicOk) == 1 && italicOk;
        const bool useItalic = italic && !f0;
        lblservico_->setVisible(!useItalic);
        lblServicoItalico_->setVisible(useItalic);
        LogoPequeno_->setVisible(true);
    }

private:
    static ReportObject* need(Template& t, const char* name) {
        ReportObject* o = t.find(name);
        if (!o)
            throw core::Error(QString("Modelo %1: a regra da marca de serviço precisa do objeto %2")
                                  .arg(t.name(), name));
        return o;
    }

    ReportObject *quadrado_, *circulo_, *elipse_, *lblservico_, *lblServicoItalico_,
        *lblcontrato_, *lblcorreios_, *LogoPequeno_;
    int family_, italico_;
};

}  // namespace

std::unique_ptr<BandRule> makeServiceMarkRule(Template& t) {
    return std::make_unique<ServiceMarkRule>(t);
}

}  // namespace reports
