// Qt key events to virtual-key codes, for the US and the German layout.
#include "platform/components/KeyCodes.h"

#include <QKeyEvent>
#include <QtTest>

// Feeds Qt key symbols, a keypad flag and X11 key codes through VirtualKeyOf and compares the
// result with the expected virtual-key number. The table pairs the same symbol with different
// physical keys, and the same physical key with different symbols, because the answer depends on
// both. A row holds its inputs and its result, and the check beside the table runs once per row. A
// separate test goes through the overload that takes a QKeyEvent, where the symbol and the
// modifiers come from the event itself.
class TestKeyCodes : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before codes() and runs that once per row. The values must come in the
    // order and the exact types of the columns, which is why the Qt::Key enumerators are cast to
    // int.
    void codes_data() {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<int>("x11Code");
        QTest::addColumn<int>("expected");
        QTest::newRow("A") << int(Qt::Key_A) << false << 38 << 65;
        QTest::newRow("Z") << int(Qt::Key_Z) << false << 52 << 90;
        // A letter follows its symbol, not its position: Z gives 90 from key 29 just as it does
        // from key 52 in the row above.
        QTest::newRow("German Z on the US Y key") << int(Qt::Key_Z) << false << 29 << 90;
        QTest::newRow("digit 0") << int(Qt::Key_0) << false << 19 << 48;
        QTest::newRow("digit 9") << int(Qt::Key_9) << false << 18 << 57;
        // The digit row goes by the physical key instead: @ and the double quote both give 50 on
        // key 11, while the double quote on key 48 gives 222 further down.
        QTest::newRow("US shift 2 (@)") << int(Qt::Key_At) << false << 11 << 50;
        QTest::newRow("German shift 2 (\")") << int(Qt::Key_QuoteDbl) << false << 11 << 50;
        QTest::newRow("German AltGr 7 ({)") << int(Qt::Key_BraceLeft) << false << 16 << 55;
        // The keypad flag alone tells this 0 from the one in the main row: 96 with it, 48 without.
        // Pad digits count up from 96, so 9 gives 105.
        QTest::newRow("pad 0") << int(Qt::Key_0) << true << 90 << 96;
        QTest::newRow("pad 9") << int(Qt::Key_9) << true << 81 << 105;
        QTest::newRow("pad *") << int(Qt::Key_Asterisk) << true << 63 << 106;
        QTest::newRow("pad +") << int(Qt::Key_Plus) << true << 86 << 107;
        QTest::newRow("pad -") << int(Qt::Key_Minus) << true << 82 << 109;
        QTest::newRow("pad decimal") << int(Qt::Key_Period) << true << 91 << 110;
        // The layout decides whether this key types a period or a comma, and both have to end at
        // 110. Off the pad they differ: 190 and 188.
        QTest::newRow("pad German decimal") << int(Qt::Key_Comma) << true << 91 << 110;
        QTest::newRow("pad /") << int(Qt::Key_Slash) << true << 106 << 111;
        QTest::newRow("pad Enter") << int(Qt::Key_Enter) << true << 104 << 13;
        // The keypad flag must not change a navigation key: Home gives 36 here and also from its
        // own key 110. Enter behaves alike, with 13 from the pad and from the main block.
        QTest::newRow("pad Home without Num Lock") << int(Qt::Key_Home) << true << 79 << 36;
        // Function keys are consecutive from 112, so Fn is 111 + n: F12 gives 123 and F24 gives
        // 135. F24 comes with key code 0, so its symbol has to be enough.
        QTest::newRow("F1") << int(Qt::Key_F1) << false << 67 << 112;
        QTest::newRow("F12") << int(Qt::Key_F12) << false << 96 << 123;
        QTest::newRow("F24") << int(Qt::Key_F24) << false << 0 << 135;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << false << 22 << 8;
        QTest::newRow("Enter") << int(Qt::Key_Return) << false << 36 << 13;
        QTest::newRow("Shift") << int(Qt::Key_Shift) << false << 50 << 16;
        QTest::newRow("Ctrl") << int(Qt::Key_Control) << false << 37 << 17;
        QTest::newRow("Alt") << int(Qt::Key_Alt) << false << 64 << 18;
        QTest::newRow("Pause") << int(Qt::Key_Pause) << false << 127 << 19;
        QTest::newRow("Caps Lock") << int(Qt::Key_CapsLock) << false << 66 << 20;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false << 9 << 27;
        QTest::newRow("Space") << int(Qt::Key_Space) << false << 65 << 32;
        QTest::newRow("Page Up") << int(Qt::Key_PageUp) << false << 112 << 33;
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << false << 117 << 34;
        QTest::newRow("End") << int(Qt::Key_End) << false << 115 << 35;
        QTest::newRow("Home") << int(Qt::Key_Home) << false << 110 << 36;
        QTest::newRow("Left") << int(Qt::Key_Left) << false << 113 << 37;
        QTest::newRow("Up") << int(Qt::Key_Up) << false << 111 << 38;
        QTest::newRow("Right") << int(Qt::Key_Right) << false << 114 << 39;
        QTest::newRow("Down") << int(Qt::Key_Down) << false << 116 << 40;
        QTest::newRow("Print") << int(Qt::Key_Print) << false << 107 << 44;
        QTest::newRow("Insert") << int(Qt::Key_Insert) << false << 118 << 45;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << false << 119 << 46;
        QTest::newRow("left Windows") << int(Qt::Key_Super_L) << false << 133 << 91;
        QTest::newRow("right Windows") << int(Qt::Key_Super_R) << false << 134 << 92;
        QTest::newRow("Menu") << int(Qt::Key_Menu) << false << 135 << 93;
        QTest::newRow("Num Lock") << int(Qt::Key_NumLock) << false << 77 << 144;
        QTest::newRow("Scroll Lock") << int(Qt::Key_ScrollLock) << false << 78 << 145;
        // US layout, by physical key, shifted or not.
        QTest::newRow("US ;") << int(Qt::Key_Semicolon) << false << 47 << 186;
        // Shifted and unshifted symbols of one key share a code, so : gives 186 like ; on key 47.
        // On key 60, where the German layout has it, the same : gives 190.
        QTest::newRow("US :") << int(Qt::Key_Colon) << false << 47 << 186;
        QTest::newRow("US =") << int(Qt::Key_Equal) << false << 21 << 187;
        // Three keys type a plus: key 21 here and key 35 on the German layout give 187, and the
        // pad's gives 107.
        QTest::newRow("US +") << int(Qt::Key_Plus) << false << 21 << 187;
        QTest::newRow("US ,") << int(Qt::Key_Comma) << false << 59 << 188;
        QTest::newRow("US <") << int(Qt::Key_Less) << false << 59 << 188;
        QTest::newRow("US -") << int(Qt::Key_Minus) << false << 20 << 189;
        QTest::newRow("US .") << int(Qt::Key_Period) << false << 60 << 190;
        QTest::newRow("US /") << int(Qt::Key_Slash) << false << 61 << 191;
        QTest::newRow("US ?") << int(Qt::Key_Question) << false << 61 << 191;
        QTest::newRow("US `") << int(Qt::Key_QuoteLeft) << false << 49 << 192;
        QTest::newRow("US [") << int(Qt::Key_BracketLeft) << false << 34 << 219;
        QTest::newRow("US \\") << int(Qt::Key_Backslash) << false << 51 << 220;
        QTest::newRow("US ]") << int(Qt::Key_BracketRight) << false << 35 << 221;
        // On key 48 the apostrophe gives 222, on the German key 51 it gives 191. The symbol alone
        // would not settle it.
        QTest::newRow("US '") << int(Qt::Key_Apostrophe) << false << 48 << 222;
        QTest::newRow("US \"") << int(Qt::Key_QuoteDbl) << false << 48 << 222;
        // German layout, dead keys included.
        QTest::newRow("German Ü") << int(Qt::Key_Udiaeresis) << false << 34 << 186;
        // Key 35 gives 221 for the US ] and 187 here, so the physical key alone does not settle
        // the code either; symbol and key have to be read together.
        QTest::newRow("German +") << int(Qt::Key_Plus) << false << 35 << 187;
        QTest::newRow("German *") << int(Qt::Key_Asterisk) << false << 35 << 187;
        QTest::newRow("German ,") << int(Qt::Key_Comma) << false << 59 << 188;
        QTest::newRow("German ;") << int(Qt::Key_Semicolon) << false << 59 << 188;
        QTest::newRow("German -") << int(Qt::Key_Minus) << false << 61 << 189;
        QTest::newRow("German _") << int(Qt::Key_Underscore) << false << 61 << 189;
        QTest::newRow("German .") << int(Qt::Key_Period) << false << 60 << 190;
        QTest::newRow("German :") << int(Qt::Key_Colon) << false << 60 << 190;
        QTest::newRow("German #") << int(Qt::Key_NumberSign) << false << 51 << 191;
        QTest::newRow("German '") << int(Qt::Key_Apostrophe) << false << 51 << 191;
        QTest::newRow("German Ö") << int(Qt::Key_Odiaeresis) << false << 47 << 192;
        QTest::newRow("German ß") << int(Qt::Key_ssharp) << false << 20 << 219;
        QTest::newRow("German ?") << int(Qt::Key_Question) << false << 20 << 219;
        // Qt reports an accent that waits for its letter under a separate Dead_ symbol. It must
        // give the code of its key, here 220, the same as the ° typed with Shift on key 49.
        QTest::newRow("German dead ^") << int(Qt::Key_Dead_Circumflex) << false << 49 << 220;
        QTest::newRow("German °") << int(Qt::Key_degree) << false << 49 << 220;
        QTest::newRow("German dead ´") << int(Qt::Key_Dead_Acute) << false << 21 << 221;
        QTest::newRow("German dead `") << int(Qt::Key_Dead_Grave) << false << 21 << 221;
        QTest::newRow("German Ä") << int(Qt::Key_Adiaeresis) << false << 48 << 222;
        // Key 94 is the additional key of the German keyboard. It gives 226 for <, > and |, while
        // < on the US comma key 59 gives 188.
        QTest::newRow("German <") << int(Qt::Key_Less) << false << 94 << 226;
        QTest::newRow("German >") << int(Qt::Key_Greater) << false << 94 << 226;
        QTest::newRow("German | (AltGr <)") << int(Qt::Key_Bar) << false << 94 << 226;
        // Synthetic events carry no physical key: the symbol decides.
        QTest::newRow("symbol ;") << int(Qt::Key_Semicolon) << false << 0 << 186;
        // With key code 0 the Ä still gives 222, the same as from its real key 48.
        QTest::newRow("symbol Ä") << int(Qt::Key_Adiaeresis) << false << 0 << 222;
        QTest::newRow("symbol dead ^") << int(Qt::Key_Dead_Circumflex) << false << 0 << 220;
        // Without a key the closing parenthesis counts as Shift+0 of the US layout and gives 48;
        // on a German keyboard it sits on the 9.
        QTest::newRow("symbol )") << int(Qt::Key_ParenRight) << false << 0 << 48;
    }
    // The names and types fetched must match the columns of codes_data(). QCOMPARE wants one type
    // on both sides, so the result is cast to int, which also prints it as a number on failure.
    void codes() {
        QFETCH(int, qtKey);
        QFETCH(bool, keypad);
        QFETCH(int, x11Code);
        QFETCH(int, expected);
        QCOMPARE(int(VirtualKeyOf(qtKey, keypad, static_cast<quint32>(x11Code))), expected);
    }

    void fromEvents() {
        // Lower-case h and Shift+H both give 72; modifiers alone give their own codes.
        const QKeyEvent lower(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier, "h");
        // These events are built without native codes, so symbol and modifiers have to suffice.
        // The text, "h" or "H", must make no difference.
        const QKeyEvent upper(QEvent::KeyPress, Qt::Key_H, Qt::ShiftModifier, "H");
        const QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        // KeypadModifier takes the place of the table's keypad flag: 5 gives 96 + 5 = 101, not the
        // 53 of the main row.
        const QKeyEvent pad(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, "5");
        QCOMPARE(int(VirtualKeyOf(lower)), 72);
        QCOMPARE(int(VirtualKeyOf(upper)), 72);
        QCOMPARE(int(VirtualKeyOf(shift)), 16);
        QCOMPARE(int(VirtualKeyOf(pad)), 101);
    }
};

// Supplies main() with an application object and runs the private slots. The moc output is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestKeyCodes)
#include "tst_keycodes.moc"
