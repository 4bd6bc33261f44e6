// "Analisi" words the core's settings problems in Italian, naming the field
// by the label its form shows: the shared table of bad settings, and the
// model form read with a bad value in each kind of field.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "analysis/ModelGroup.h"
#include "analysis/PanelParts.h"
#include "analysis/ProblemText.h"
#include "analysis/ReplicationsPanel.h"
#include "bad_settings_core.h"
#include "core/errors/Exceptions.h"
#include "core/station/ModelRules.h"
#include "core/studies/StudyRules.h"
#include "core/text/NumberText.h"
#include "toolkit/Controls.h"

namespace {

// "Modello" with continuous draws and "Repliche" beside it, on the window's
// default fields.
class Forms : public ::testing::Test {
 protected:
  // Members are initialized in the order they are declared, and here that order matters: both
  // widgets need the parent, and the panel needs the model group. Nothing here deletes the raw
  // pointers, since a Qt parent deletes its children.
  Forms()
      : m_parent(std::make_unique<QWidget>()),
        model(new TModelGroup(m_parent.get(),
                              [] {
                                return TRunInputTexts{"30", "1", "100"};
                              })),
        replications(new TReplicationsPanel(m_parent.get(), model)) {
    model->Draws_CMB->setCurrentIndex(TModelGroup::Continuous);
    model->Servers_TXT->setText("2");
  }

  // Joins the model group's labels with those of five panel fields, each built from its live
  // widget, so the tests take the expected names from the forms and do not repeat them.
  TFieldLabels Labels() const {
    using F = TSettingsField;
    TFieldLabels labels = model->Labels();
    TReplicationsPanel* r = replications;
    labels.insert(labels.end(),
                  {FieldLabel(F::Replications, r->Replications_TXT), FieldLabel(F::Warmup, r->Warmup_TXT),
                   FieldLabel(F::Confidence, r->Confidence_TXT), FieldLabel(F::Precision, r->Precision_TXT),
                   FieldLabel(F::MaxReplications, r->MaxReplications_TXT)});
    return labels;
  }

  // The message Read() refuses the model with; empty when it reads.
  std::string ReadMessage() const {
    // Only the project's Exception becomes a message. Anything else thrown by Read() leaves this
    // method and fails the test that called it.
    try {
      model->Read();
    } catch (const Exception& e) {
      return e.what();
    }
    return {};
  }

  // Must stay the first member: the two widgets below are constructed with it as their parent.
  std::unique_ptr<QWidget> m_parent;
  TModelGroup* model;
  TReplicationsPanel* replications;
};

// Forms brings the test fixture and the interface brings the row, so each bad setting gets newly
// built widgets.
class WordedBadSetting : public Forms, public ::testing::WithParamInterface<BadSetting> {};

// Named after the field's label without its brackets, whatever the rule.
TEST_P(WordedBadSetting, NamesTheFieldByItsLabel) {
  const BadStudy s = ApplyBadSetting(GetParam().options);
  const TSettingsProblems problems = StationOutputProblems(s.study, s.output);
  // Both checks stop the test at once: front() on an empty list is undefined, and the label lookup
  // below assumes that the first problem is about the row's field.
  ASSERT_FALSE(problems.empty());
  ASSERT_EQ(problems.front().Field, GetParam().field);
  const TFieldLabels labels = Labels();
  const auto label =
      std::find_if(labels.begin(), labels.end(), [&](const TFieldLabel& l) { return l.Field == GetParam().field; });
  // The table of bad settings also serves fields that neither form shows. With no label to
  // compare, such a row is skipped and does not count as failed.
  if (label == labels.end()) GTEST_SKIP() << "no field of the forms";
  QString name = label->Label;
  // Starts at the full length, so a label without brackets is kept whole. With both kinds the
  // earlier one wins: in "Pazienza media [min] (vuoto: nessuna)" they are at 14 and 20, and the
  // name is cut to its first 14 characters.
  qsizetype cut = name.size();
  for (const char* open : {" [", " ("}) {
    const qsizetype at = name.indexOf(QLatin1String(open));
    // indexOf gives -1 when the bracket is absent, and a cut at 0 would leave no name at all, so
    // only positions after the first character count.
    if (at > 0) cut = std::min(cut, at);
  }
  name.truncate(cut);
  const QString text = ProblemText(problems.front(), labels);
  EXPECT_TRUE(text.startsWith(name + ": ")) << text.toStdString();
  // The 2 is the length of ": ", so a message made of the name alone, with no explanation after
  // it, fails here.
  EXPECT_GT(text.size(), name.size() + 2);
  // In this style the sentence need not begin with the label, so only its presence is checked.
  EXPECT_FALSE(ProblemText(problems.front(), labels, TProblemStyle::Sentences).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, WordedBadSetting, ::testing::ValuesIn(BadSettings()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Forms, LabelsAreNamedWithoutTheirBrackets) {
  const TFieldLabels labels = {{TSettingsField::MeanPatienceMinutes, "Pazienza media [min] (vuoto: nessuna)"},
                               {TSettingsField::Capacity, "Capacità (vuoto: illimitata)"},
                               {TSettingsField::Vehicles, "Veicoli per punto"},
                               {TSettingsField::Warmup, "Riscaldamento K [veicoli]"}};
  EXPECT_EQ(
      ProblemText({TSettingsField::MeanPatienceMinutes, TSettingsRule::InRange, kLeastMinutes, kMostMinutes}, labels),
      "Pazienza media: va da 1E-6 a 1E9 minuti, o vuota per nessuna");
  // The fifth value names another setting that sets the bound. The text then speaks of that
  // setting and leaves out the number 3. Servers has no label in this list, so its words cannot
  // come from there.
  EXPECT_EQ(ProblemText({TSettingsField::Capacity, TSettingsRule::AtLeast, 3.0, 0.0, TSettingsField::Servers}, labels),
            "Capacità: deve essere almeno il numero di serventi");
  // Here the bound that depends on another field is the upper one: 9 is told as the vehicles per
  // point minus 1, with that field's label in lower case.
  EXPECT_EQ(ProblemText({TSettingsField::Warmup, TSettingsRule::InRange, 0.0, 9.0, TSettingsField::Vehicles}, labels),
            "Riscaldamento K: va da 0 ai veicoli per punto meno 1");
}

// Each range's refusal states its bounds as they are typed, with the
// window's separator.
TEST_F(Forms, RangesAreStatedWithTheirBounds) {
  using F = TSettingsField;
  using R = TSettingsRule;
  TFieldLabels labels = Labels();
  // These fields are on neither of the two forms, so their labels are added by hand.
  labels.insert(labels.end(), {{F::SweepTo, "λ a [l'ora]"},
                               {F::TargetLimit, "Limite (x, p, u o n)"},
                               {F::TargetWaitMinutes, "Attesa t [min]"},
                               {F::MaxServers, "Serventi al più"}});
  // AtLeast states the first number, AtMost and Positive the second, InRange both. The rows also
  // fix how bounds are written: 1e6 in full, 1.5e-4 as 0,00015, but 6e-5 with an exponent and
  // 2147483647 rounded to 2,147E9. The commas assume that the decimal separator is a comma when
  // the test runs.
  const std::pair<TSettingsProblem, const char*> cases[] = {
      {{F::Lambda, R::InRange, kLeastRate, kMostRate}, "Arrivi l'ora λ: va da 1E-6 a 1E9 arrivi l'ora"},
      {{F::Lambda, R::AtLeast, 6e-5, 0.0, F::Vehicles},
       "Arrivi l'ora λ: con tanti veicoli ne servono almeno 6E-5 l'ora: una corsa più lunga perde le cifre dei suoi "
       "tempi"},
      {{F::SweepTo, R::AtLeast, 1.5e-4, 0.0, F::Vehicles},
       "λ a: con tanti veicoli ne servono almeno 0,00015 l'ora: una corsa più lunga perde le cifre dei suoi tempi"},
      {{F::SweepTo, R::InRange, kLeastRate, kMostRate}, "λ a: va da 1E-6 a 1E9 arrivi l'ora"},
      {{F::MeanServiceMinutes, R::InRange, kLeastMinutes, kMostMinutes}, "Tempo di servizio: va da 1E-6 a 1E9 minuti"},
      {{F::MeanPatienceMinutes, R::InRange, kLeastMinutes, kMostMinutes},
       "Pazienza media: va da 1E-6 a 1E9 minuti, o vuota per nessuna"},
      {{F::Servers, R::AtMost, 1.0, 1e6}, "Serventi: va al più fino a 1000000"},
      {{F::ServiceShape, R::AtMost, 0.0, kMostCv},
       "Parametro del servizio: il coefficiente di variazione CV va al più fino a 10"},
      {{F::ArrivalShape, R::Positive, 0.0, kMostCv},
       "Parametro degli arrivi: il coefficiente di variazione CV deve essere maggiore di 0 e al più 10"},
      {{F::TargetLimit, R::InRange, 0.0, kMostMinutes}, "Limite: va da 0 a 1E9"},
      {{F::TargetLimit, R::InRange, 0.0, 2147483647.0}, "Limite: va da 0 a 2,147E9"},
      {{F::TargetWaitMinutes, R::InRange, 0.0, kMostMinutes}, "Attesa t: va da 0 a 1E9 minuti"},
      {{F::MaxServers, R::AtMost, 1.0, 1e6}, "Serventi al più: va al più fino a 1000000"}};
  for (const auto& [problem, text] : cases) EXPECT_EQ(ProblemText(problem, labels), QString::fromUtf8(text));
  // A field the form shows but the rule names in words: its text.
  EXPECT_EQ(NotANumberText("Confidenza [%]", "abc", false), "Confidenza: «abc» non è un numero");
  EXPECT_EQ(NotANumberText("Seme (vuoto: uno nuovo)", "1,5", true), "Seme: «1,5» non è un numero intero");
  // A blank text is not quoted back like the two above: the message asks for a number to be
  // written.
  EXPECT_EQ(NotANumberText("Punti", " ", true), "Punti: va scritto un numero intero");
}

// The batch means' bound is the core's, not a number of the panel's.
TEST_F(Forms, BatchMeansBoundComesFromTheProblem) {
  const TSettingsProblem p{TSettingsField::Vehicles, TSettingsRule::AtLeast, 25.0, 0.0, TSettingsField::Method};
  // The same problem has two wordings: a full sentence without the field's label, and below it the
  // default one that starts with the label. Both must state the 25 held by the problem.
  EXPECT_EQ(ProblemText(p, Labels(), TProblemStyle::Sentences),
            "Le medie per lotti vogliono almeno 25 veicoli dopo il riscaldamento");
  EXPECT_EQ(ProblemText(p, Labels()),
            "Veicoli per replica: le medie per lotti ne vogliono almeno 25 dopo il riscaldamento");
}

struct FormCase {
  const char* name;
  // An action, not a data type: it puts the bad value into the form, as a user would by typing or
  // choosing.
  std::function<void(TModelGroup*)> type;
  TSettingsField field;
};
// Lets GoogleTest show a failing row by its name, since it cannot print the function inside.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class BadModelForm : public Forms, public ::testing::WithParamInterface<FormCase> {};

// A whole number, a decimal, a law's parameter: each read from the form and
// refused with the words of the core's problem for that field.
TEST_P(BadModelForm, IsRefusedWithTheFieldsProblem) {
  GetParam().type(model);
  const std::string message = ReadMessage();
  ASSERT_FALSE(message.empty());
  const TFieldLabels labels = Labels();
  // Read() reports only words and not the rule it applied, so the message is compared with the
  // wording of each rule for this field. One match is enough, which means the test fixes the field
  // and its text but not which rule refused it.
  bool found = false;
  for (const TSettingsRule rule : {TSettingsRule::Positive, TSettingsRule::AtLeast, TSettingsRule::AtMost,
                                   TSettingsRule::Integer, TSettingsRule::InRange}) {
    // Positive and AtMost keep the bounds a problem has by default; the other three rules get
    // theirs below, since their words state numbers.
    TSettingsProblem p{GetParam().field, rule};
    if (rule == TSettingsRule::AtLeast) p.Low = 1.0;
    if (rule == TSettingsRule::Integer) p = {GetParam().field, rule, 1.0, 1e6};
    if (rule == TSettingsRule::InRange) p = {GetParam().field, rule, kLeastMinutes, kMostMinutes};
    found = found || message == ProblemText(p, labels).toStdString();
  }
  EXPECT_TRUE(found) << message;
}

// Uses the kind's numeric value as the row of the box, so the rows must follow the order of
// TLawKind.
void Law(QComboBox* box, TLawKind kind) { box->setCurrentIndex(static_cast<int>(kind)); }

// A law's parameter is read like λ, with the window's separator, and its
// default is written with that separator, so that it reads in any locale.
TEST(LawParameter, ReadsWithTheWindowsSeparator) {
  // The separator is global, so the whole settings object is saved here and put back at the end;
  // otherwise later tests that expect commas would run with the point.
  const TFormatSettings saved = FormatSettings;
  for (const char32_t separator : {U',', U'.'}) {
    // Set before the form is built, because the default parameter is written with the separator in
    // force at that time.
    FormatSettings.DecimalSeparator = separator;
    QWidget parent;
    auto* model = new TModelGroup(&parent, [] { return TRunInputTexts{"30", "1", "100"}; });
    model->Draws_CMB->setCurrentIndex(TModelGroup::Continuous);
    Law(model->ServiceLaw_CMB, TLawKind::Gamma);
    EXPECT_EQ(model->Read().Model.Service, (TLaw{TLawKind::Gamma, 0.5}));
    // The separator is a single code point with no terminator after it, so the length 1 has to be
    // given.
    const QString sep = QString::fromUcs4(&separator, 1);
    model->ServiceShape_TXT->setText("0" + sep + "25");
    EXPECT_EQ(model->Read().Model.Service, (TLaw{TLawKind::Gamma, 0.25}));
    // The other separator must be refused, not skipped or read as a different number.
    model->ServiceShape_TXT->setText(separator == U',' ? "0.25" : "0,25");
    EXPECT_THROW(model->Read(), Exception);
  }
  FormatSettings = saved;
}

// One row for each way a value is read. Choosing the law comes before typing its parameter, so a
// default written for the law cannot replace the typed text.
INSTANTIATE_TEST_SUITE_P(Kinds, BadModelForm,
                         ::testing::Values(FormCase{"WholeNumber", [](TModelGroup* m) { m->Servers_TXT->setText("0"); },
                                                    TSettingsField::Servers},
                                           FormCase{"Decimal", [](TModelGroup* m) { m->ServiceTime_TXT->setText("0"); },
                                                    TSettingsField::MeanServiceMinutes},
                                           FormCase{"OptionalDecimal",
                                                    [](TModelGroup* m) { m->Patience_TXT->setText("-1"); },
                                                    TSettingsField::MeanPatienceMinutes},
                                           FormCase{"LawsWholeParameter",
                                                    [](TModelGroup* m) {
                                                      Law(m->ServiceLaw_CMB, TLawKind::Erlang);
                                                      m->ServiceShape_TXT->setText("0");
                                                    },
                                                    TSettingsField::ServiceShape},
                                           FormCase{"LawsDecimalParameter",
                                                    [](TModelGroup* m) {
                                                      Law(m->ArrivalLaw_CMB, TLawKind::Uniform);
                                                      // Typed with the comma on purpose: a text that is no
                                                      // number would be refused in other words, and none
                                                      // of the candidate wordings would match.
                                                      m->ArrivalShape_TXT->setText("0,6");
                                                    },
                                                    TSettingsField::ArrivalShape}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
