/*
 * Builds the application's menus once and indexes every named item, submenu and named separator by
 * its object name. The Builder wraps one QMenu and adds items, separators and submenus to it,
 * registering each under its name. The constructor uses the Builder top menu by top menu, and the
 * order of calls is the order of the menus. The top menus have no Qt parent and are owned here.
 * Each menu bar made later by createMenuBar adds these same QMenu objects, so their actions are
 * shared by every bar. The aboutToShow of every registered menu is forwarded as the single
 * aboutToShowMenu signal.
 */
#include "MenuBar.h"

#include "platform/FailureGuard.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {
// Names put into the Help menu's item texts.
const QString kAppName = QStringLiteral("Brevora Mailer");
const QString kMaker = QStringLiteral("Tarnwick");

// "Cmd+Shift+Option+S" -> "Ctrl+Shift+Alt+S".
QKeySequence commandKey(const char* key)
{
    QString k = QString::fromUtf8(key);
    // Only the words Cmd and Option are rewritten; every other part, such as Shift or the key,
    // reaches QKeySequence as it stands.
    k.replace(QStringLiteral("Cmd"), QStringLiteral("Ctrl")).replace(QStringLiteral("Option"), QStringLiteral("Alt"));
    return QKeySequence(k);
}
} // namespace

// Holds a non-owning pointer to one menu; copies returned by value still add to that same menu.
class MenuBar::Builder {
public:
    Builder(MenuBar& bar, QMenu* menu) : m_bar(bar), m_menu(menu) {}

    QAction* item(const char* name, const QString& text, const char* key = nullptr)
    {
        // addAction makes the menu the action's parent.
        auto* a = m_menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (key)
            a->setShortcut(commandKey(key));
        // QHash::insert replaces an existing key, so with a duplicate name only the last action
        // can be looked up, though both stay in the menu.
        m_bar.m_actions.insert(a->objectName(), a);
        return a;
    }
    // Decodes UTF-8, so the literal texts with umlauts come through intact.
    QAction* item(const char* name, const char* text, const char* key = nullptr)
    {
        return item(name, QString::fromUtf8(text), key);
    }
    QAction* separator(const char* name = nullptr)
    {
        QAction* s = m_menu->addSeparator();
        // Unnamed separators are not registered and cannot be looked up.
        if (name) {
            s->setObjectName(QString::fromLatin1(name));
            m_bar.m_actions.insert(s->objectName(), s);
        }
        return s;
    }
    Builder submenu(const char* name, const char* text)
    {
        // The submenu is parented to this menu; registering it makes it findable by name and
        // forwards its aboutToShow.
        QMenu* sub = m_menu->addMenu(QString::fromUtf8(text));
        m_bar.registerMenu(sub, name);
        return Builder(m_bar, sub);
    }

private:
    MenuBar& m_bar;
    QMenu* m_menu;
};

MenuBar::MenuBar(QObject* parent) : QObject(parent)
{
    auto top = [this](const char* name, const char* text) {
        // Top menus have no parent; m_owned deletes them together with this object, and m_topMenus
        // keeps their order for createMenuBar.
        m_owned.push_back(std::make_unique<QMenu>(QString::fromUtf8(text)));
        QMenu* m = m_owned.back().get();
        registerMenu(m, name);
        m_topMenus << m;
        return Builder(*this, m);
    };

    // Alt and the underlined letter open a menu, as on every Linux desktop.
    Builder file = top("FileMenu", "&Ablage");
    file.item("FileNew", "Neu", "Cmd+N");
    file.item("FileOpen", "Öffnen ...", "Cmd+O");
    file.item("FileClose", "Schließen", "Cmd+W");
    file.item("FileSave", "Sichern", "Cmd+S");
    file.item("FileSaveas", "Sichern unter ...", "Cmd+Shift+S");
    file.separator();
    {
        Builder recent = file.submenu("FileMenuRecentDocuments", "Benutze Dokumente");
        recent.item("RecentDocumentMenu", "Kein");
        recent.separator("RecentDocumentsSeparator");
        recent.item("RecentDocumentsClearMenu", "Menü löschen");
    }
    file.separator();
    {
        Builder import = file.submenu("FileMenuImportRecipients", "Empfänger importieren ...");
        import.item("FileMenuImportTextFile", "Von einer Text-Datei...");
        import.item("FileMenuImportClipboard", "Von Zwischenablage");
        import.item("FileMenuImportPlainText", "Von Text...");
        import.separator();
        import.item("FileMenuImportAddressBook", "Von Adressbuch...");
        import.separator();
        import.item("FileMenuImportAppleMail", "Von Apple Mail...");
        import.item("FileMenuImportEntourage", "Von Microsoft Entourage...");
        import.item("FileMenuImportNowContact", "Von Now Contact...");
        import.separator();
        import.item("FileMenuImportmySQL", "Von einer Entfernte Datenbank...");
    }
    file.item("FileMenuExportRecipients", "Empfänger exportieren ...");
    file.separator();
    file.item("FilePageSetup", "Papierformat ...");
    file.item("FilePrint", "Drucken ...", "Cmd+P");
    file.separator();
    // The menu role lets Qt move the item into the platform's application menu where there is one.
    file.item("FileQuit", "Beenden", "Cmd+Q")->setMenuRole(QAction::QuitRole);

    Builder edit = top("EditMenu", "&Bearbeiten");
    edit.item("EditUndo", "Widerrufen", "Cmd+Z");
    edit.separator();
    edit.item("EditCut", "Ausschneiden", "Cmd+X");
    edit.item("EditCopy", "Kopieren", "Cmd+C");
    edit.item("EditPaste", "Einfügen", "Cmd+V");
    edit.item("EditPasteSpecial", "Einfügen spezial ...", "Cmd+Option+V");
    edit.item("EditClear", "Löschen");
    edit.item("EditSelectAll", "Alles auswählen", "Cmd+A");
    edit.separator();
    edit.item("EditFind", "Suchen ...", "Cmd+F");
    edit.item("EditFindNext", "Erneut Suchen", "Cmd+G");
    edit.separator();
    {
        Builder tags = edit.submenu("EditMenuTags", "Tag einfügen");
        tags.item("TagsFirstName", "Vorname");
        tags.item("TagsSurname", "Nachname");
        tags.item("TagsCompany", "Firma");
        tags.item("TagsEmailAddress", "E-Mail Adresse");
        tags.separator();
        tags.item("TagsFullName", "Vollständiger Name");
        {
            Builder date = tags.submenu("TagsDate", "Datum");
            date.item("TagsDateLongDate", "Langes Datum");
            date.item("TagsDateShortDate", "Kurzes Datum");
            date.item("TagsDateAbbreviatedDate", "Abgekürztes Datum");
            date.separator();
            date.item("TagsDateLongTime", "Lange Zeit");
            date.item("TagsDateShortTime", "Kurze Zeit");
            date.separator();
            date.item("TagsDateDayofWeek", "Tag der Woche");
            date.item("TagsDateDay", "Tag");
            date.item("TagsDateMonth", "Monat");
            date.item("TagsDateYear", "Jahr");
            date.item("TagsDateWeekofYear", "Woche des Jahres");
            date.item("TagsDateDayofyear", "Tag des Jahres");
            date.separator();
            date.item("TagsDateHours", "Stunden");
            date.item("TagsDateMinutes", "Minuten");
            date.item("TagsDateSeconds", "Sekunden");
        }
        tags.separator();
        // Makes TagsOpt1 to TagsOpt20 with texts Opt1 to Opt20; `name` outlives the item() call
        // that reads constData().
        for (int i = 1; i <= 20; ++i) {
            const QByteArray name = "TagsOpt" + QByteArray::number(i);
            tags.item(name.constData(), QStringLiteral("Opt%1").arg(i));
        }
        tags.separator();
        tags.item("TagsDeliveryNumber", "Versandnummer");
        tags.item("TagsCurrentRecipientNumber", "Empfängernummer");
        tags.item("TagsTotalRecipients", "Gesamtempfänger");
    }
    edit.item("EditRenameTags", "Tags umbenennen...");
    edit.separator();
    {
        Builder link = edit.submenu("EditInsertHyperLink", "Hyperlink einfügen");
        link.item("InsertHyperLinkMenu", "Kein");
        link.separator();
        link.item("InsertHyperLinEditmenu", "Bearbeiten...");
    }
    edit.separator();
    {
        Builder spelling = edit.submenu("EditMenuSpelling", "Rechtschreibung");
        spelling.item("SpellingMenuSpelling", "Rechtschreibung...", "Cmd+:");
        spelling.item("SpellingMenuCheckSpelling", "Rechtschreibprüfung", "Cmd+;");
        spelling.item("SpellingMenuCheckSpellingasYouType", "Während der Texteingabe prüfen")->setCheckable(true);
    }
    {
        Builder speech = edit.submenu("EditMenuSpeech", "Sprachausgabe");
        speech.item("SpeechMenuStartSpeaking", "Sprachausgabe starten");
        speech.item("SpeechMenuStopSpeaking", "Sprachausgabe stoppen");
    }
    edit.separator();
    edit.item("EditPreferences", "Einstellungen...")->setMenuRole(QAction::PreferencesRole);

    Builder format = top("FormatMenu", "F&ormat");
    format.item("FormatRewrapText", "Text neu umbrechen", "Cmd+*");
    format.item("FormatRightjustifytext", "Rechtsbündig");
    format.item("FormatCentertext", "Zentrieren", "Cmd+=");
    format.item("FormatJustifyText", "Ausrichten", "Cmd+J");
    format.separator();
    {
        Builder style = format.submenu("FormatMenuStyle", "Stil");
        style.item("StylePlainTextMenu", "Reiner Text", "Cmd+T");
        style.item("StyleBoldMenu", "Fett", "Cmd+B")->setCheckable(true);
        style.item("StyleItalicMenu", "Kursiv", "Cmd+I")->setCheckable(true);
        style.item("StyleUnderlineMenu", "Unterstreichen", "Cmd+U")->setCheckable(true);
    }
    format.item("FormatMenuMakePlainText", "In reinen Text umwandeln", "Cmd+Shift+T");

    Builder list = top("ListMenu", "&Liste");
    list.item("ListNewListMenu", "Neue Liste...", "Cmd+Shift+N");
    list.item("ListNewListfromSelection", "Neue liste aus Auswahl");
    list.separator();
    list.item("MailMenuResetAllStatus", "Status zurück setzen", "Cmd+R");
    {
        Builder mark = list.submenu("ListMarkMenu", "Markieren");
        mark.item("MarkAsSentMenu", "Als Gesendet", "Cmd+Option+S");
        mark.item("MarkAsUnsentMenu", "Als nicht Gesendet", "Cmd+Option+U");
    }
    {
        Builder select = list.submenu("ListSelectMenu", "Auswälhen");
        select.item("SelectSentRecipientsMenu", "Gesendet", "Cmd+Shift+Option+S");
        select.item("SelectUnsentRecipientsMenu", "Nicht gesendet", "Cmd+Shift+Option+U");
        select.item("SelectFailedRecipientsMenu", "Ausgefallen", "Cmd+Shift+Option+F");
    }
    list.separator();
    list.item("ListNewRecipientMenu", "Neue Empfänger", "Cmd+Option+N");
    list.item("ListEdit", "Bearbeiten...");

    Builder mail = top("MailMenu", "&Nachricht");
    // Checkable items keep a checked state that other code can set or read through action().
    mail.item("MailMenuTestMode", "Test Mod", "Cmd+Option+T")->setCheckable(true);
    {
        Builder vetrion = mail.submenu("MessageMenuVetrion", "Vetrion™");
        vetrion.item("VetrionApplyRules", "Regeln anwenden", "Cmd+Option+L");
    }
    mail.separator();
    mail.item("MailMenuPartialSending", "Teilweise senden...", "Cmd+/");
    mail.item("MailMenuSchedule", "Verzögerte Zustellung...");
    mail.separator();
    mail.item("MailSend", "Senden", "Cmd+K");

    Builder window = top("WindowMenu", "&Fenster");
    // Hidden placeholder; addWindowEntry appends the real window entries after it.
    window.item("WindowMenuUntitled", "Keine")->setVisible(false);

    Builder help = top("HelpMenu", "&Hilfe");
    help.item("HelpAppMenu", QStringLiteral("%1 Hilfe").arg(kAppName), "Cmd+?");
    help.separator();
    help.item("HelpHomePageMenu", QStringLiteral("%1 Home Page").arg(kMaker));
    help.item("HelpSupportMenu", "Technischer Support");
    help.separator();
    help.item("AppleAboutMenu", QStringLiteral("Über %1...").arg(kAppName))->setMenuRole(QAction::AboutRole);
}

// Defined here, where QMenu is a complete type, so m_owned's unique_ptr can delete it.
MenuBar::~MenuBar() = default;

void MenuBar::registerMenu(QMenu* menu, const char* name)
{
    menu->setObjectName(QString::fromLatin1(name));
    // The menu and its menuAction share the name, so action(name) gives the submenu's action, e.g.
    // for enabling it, and menu(name) the menu itself.
    menu->menuAction()->setObjectName(menu->objectName());
    m_menus.insert(menu->objectName(), menu);
    m_actions.insert(menu->objectName(), menu->menuAction());
    // Top menus and submenus alike emit aboutToShowMenu before they open.
    connect(menu, &QMenu::aboutToShow, this, &MenuBar::aboutToShowMenu);
}

QAction* MenuBar::action(const QString& name) const
{
    QAction* a = m_actions.value(name);
    // An unknown name throws instead of returning null, so a misspelt name fails at the call.
    if (!a)
        throw NilObjectError("no menu item " + name.toStdString());
    return a;
}

QMenu* MenuBar::menu(const QString& name) const
{
    QMenu* m = m_menus.value(name);
    if (!m)
        throw NilObjectError("no menu " + name.toStdString());
    return m;
}

QMenuBar* MenuBar::createMenuBar(QWidget* window) const
{
    auto* bar = new QMenuBar(window);
    // addMenu with an existing QMenu adds its menuAction without taking ownership, so every bar
    // shows the same menus and the bar itself belongs to `window`.
    for (QMenu* m : m_topMenus)
        bar->addMenu(m);
    return bar;
}

QAction* MenuBar::addWindowEntry(const QString& text)
{
    // menu() throws NilObjectError if the Window menu is missing.
    return menu(QStringLiteral("WindowMenu"))->addAction(text);
}
