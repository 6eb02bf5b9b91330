// The in-memory dataset: cursor, search, index order, keyed search, editing, events, filter,
// calculated and lookup fields, bookmarks, parameters and the bulk load.
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A summary-like dataset: department, municipality, cost centre, name, counter.
struct Summary : ::testing::Test
{
    // GoogleTest builds a new fixture object for each TEST_F, so a test starts with its own
    // dataset and can't see records left by another.
    TClientDataSet ds;
    void SetUp() override
    {
        // The name ends up in front of error texts: writing in browse mode is expected to say
        // "CdsNmRiret: El conjunto de datos...". Changing it breaks that comparison.
        ds.SetName(QStringLiteral("CdsNmRiret"));
        // The order of these calls fixes the field positions that add() and ValueAt() rely on:
        // COD_DPTO is 0 and CAN_INGR is 4.
        ds.AddField(QStringLiteral("COD_DPTO"), TFieldType::ftSmallint);
        ds.AddField(QStringLiteral("COD_MPIO"), TFieldType::ftSmallint);
        ds.AddField(QStringLiteral("COD_CCOS"), TFieldType::ftSmallint);
        ds.AddField(QStringLiteral("NOM_MPIO"), TFieldType::ftString, 30);
        ds.AddField(QStringLiteral("CAN_INGR"), TFieldType::ftInteger);
        // Leaves the dataset open and empty, so tests can append at once without calling Open.
        ds.CreateDataSet();
    }
    // Values go in by position. The three codes are narrowed to 16 bits to match their Smallint
    // fields, so arguments must stay within -32768 to 32767; the counter keeps its full int.
    void add(int d, int m, int c, const char* name, int n)
    {
        ds.AppendRecord({Variant(std::int16_t(d)), Variant(std::int16_t(m)),
                         Variant(std::int16_t(c)), Variant(name), Variant(n)});
    }
    // "d/m/c" of every record in the current order.
    std::string rows()
    {
        std::string out;
        // Walks the dataset's own cursor, so calling rows() leaves it at the end; a test that
        // needs a certain record must position again afterwards.
        ds.First();
        while (!ds.Eof()) {
            // The lower-case name is deliberate company for the two upper-case ones: fields are
            // found whatever the case of the name.
            out += QStringLiteral("%1/%2/%3 ")
                       .arg(ds.FieldByName("cod_dpto")->AsInteger())
                       .arg(ds.FieldByName("COD_MPIO")->AsInteger())
                       .arg(ds.FieldByName("COD_CCOS")->AsInteger())
                       .toStdString();
            ds.Next();
        }
        return out;
    }
};

// Follows the cursor through the empty state, both ends and moves past them. Other tests loop with
// "while not Eof", which works because Eof rises on the step beyond the last record and not on
// arriving there.
TEST_F(Summary, CursorWalksAllRecordsAndFlagsEnds)
{
    EXPECT_TRUE(ds.Active());
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.Bof());
    // Record numbers count from 1, which leaves 0 to mean that there is no current record.
    EXPECT_EQ(ds.RecNo(), 0);
    add(1, 1, 1, "a", 1);
    add(2, 2, 2, "b", 2);
    add(3, 3, 3, "c", 3);
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.First();
    EXPECT_TRUE(ds.Bof());
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Next();
    ds.Next();
    // Two steps from record 1 reach record 3, the last one, yet Eof is still false; a loop testing
    // Eof therefore gets to handle that record.
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_FALSE(ds.Eof());
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 3) << "Next past the last record stays on it";
    // The cursor had stayed on record 3 when Eof rose, so one step back lands on record 2, named
    // "b", and clears the flag.
    ds.Prior();
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("NOM_MPIO")->AsString(), QStringLiteral("b"));
    // Unlike Next arriving at the last record, Last raises Eof straight away.
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    // MoveBy returns the signed number of steps it could take: from record 3 back to record 1 is
    // -2, not the -10 asked for.
    EXPECT_EQ(ds.MoveBy(-10), -2);
    EXPECT_TRUE(ds.Bof());
    ds.SetRecNo(2);
    EXPECT_EQ(ds.FieldByName("CAN_INGR")->AsInteger(), 2);
}

// Checks an index over three fields as records are added, edited and finally listed without it.
// The names matter just for the two 5/1/2 records, whose keys can't tell them apart.
TEST_F(Summary, IndexKeepsOrderStableForEqualKeysAndAfterPosts)
{
    add(5, 1, 2, "first 5/1/2", 0);
    add(1, 9, 9, "", 0);
    add(5, 1, 1, "", 0);
    add(5, 1, 2, "second 5/1/2", 0);
    add(0, 0, 0, "", 0);
    // Fields are listed from the most to the least significant: department decides first, then
    // municipality, then cost centre.
    ds.SetIndexFieldNames(QStringLiteral("COD_DPTO;COD_MPIO;COD_CCOS"));
    EXPECT_EQ(rows(), "0/0/0 1/9/9 5/1/1 5/1/2 5/1/2 ");
    // The sorted order is 0/0/0, 1/9/9, 5/1/1 and then the equal pair, so record 4 is the one of
    // the pair that arrived first.
    ds.SetRecNo(4);
    EXPECT_EQ(ds.FieldByName("NOM_MPIO")->AsString(), QStringLiteral("first 5/1/2"));
    // A new record goes to its place in the index; an edited key moves its record.
    add(3, 0, 0, "", 0);
    EXPECT_EQ(ds.FieldByName("COD_DPTO")->AsInteger(), 3) << "cursor on the posted record";
    // 3/0/0 sorts after 0/0/0 and 1/9/9, which makes it record 3 even though it was appended last.
    EXPECT_EQ(ds.RecNo(), 3);
    // The first record is 0/0/0. Giving it department 9 makes its key the highest of the six, so
    // the post moves it to place 6 and the cursor goes with it.
    ds.First();
    ds.Edit();
    ds.FieldByName("COD_DPTO")->SetAsInteger(9);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 6);
    EXPECT_EQ(rows(), "1/9/9 3/0/0 5/1/1 5/1/2 5/1/2 9/0/0 ");
    // Dropping the index shows that sorting never touched the arrival order: the edited record,
    // now 9/0/0, still holds the fifth place it arrived in, and 3/0/0 the sixth.
    ds.SetIndexFieldNames(QString());
    EXPECT_EQ(rows(), "5/1/2 1/9/9 5/1/1 5/1/2 9/0/0 3/0/0 ") << "back to arrival order";
}

// Records that arrive in the index's order (the one pass that tells so skips the sort) keep
// their order, equal keys in arrival order; one record out of place is sorted in.
TEST_F(Summary, IndexOfRecordsArrivedInOrderKeepsEqualKeysInArrivalOrder)
{
    // These five are already in order by the three codes, by department alone and by counter, so
    // the indexes set before "f" arrives have nothing to move.
    add(1, 1, 1, "a", 1);
    add(1, 1, 1, "b", 2);
    add(1, 2, 0, "c", 3);
    add(2, 0, 0, "d", 4);
    add(2, 0, 0, "e", 5);
    // One letter per record makes the joined string spell out the order, equal keys included.
    auto names = [this] {
        std::string out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out += ds.FieldByName("NOM_MPIO")->AsString().toStdString();
        return out;
    };
    ds.SetIndexFieldNames(QStringLiteral("COD_DPTO;COD_MPIO;COD_CCOS"));
    EXPECT_EQ(names(), "abcde");
    // With department as the only key, a, b and c tie on 1, and d and e tie on 2; the ties must
    // still come out as they arrived.
    ds.SetIndexFieldNames(QStringLiteral("COD_DPTO"));
    EXPECT_EQ(names(), "abcde");
    add(1, 1, 1, "f", 6); // equal to the first two, after the others in arrival
    ds.SetIndexFieldNames(QStringLiteral("COD_DPTO;COD_MPIO;COD_CCOS"));
    // "f" has key 1/1/1, so it goes behind a and b, which arrived earlier with the same key, and
    // ahead of c with 1/2/0.
    EXPECT_EQ(names(), "abfcde");
    // The counters run 1 to 6 as the records arrived, so this index brings back the arrival order
    // with "f" last.
    ds.SetIndexFieldNames(QStringLiteral("CAN_INGR"));
    EXPECT_EQ(names(), "abcdef");
}

// Runs the same keys through FindKey, Locate and FindNumericKey, which must agree on what exists
// and on the record reached, then covers partial keys, converted values and the calls that raise.
TEST_F(Summary, FindKeyAndLocateFindExactKeys)
{
    // Appends 100 records with departments falling from 19 to 0, so the index has to reverse them.
    // The counter can be worked out from the key: department 7, municipality 2 comes from d = 12,
    // giving cost centre 12 % 3 = 0 and counter 122.
    for (int d = 0; d < 20; ++d)
        for (int m = 0; m < 5; ++m)
            add(19 - d, m, d % 3, "", d * 10 + m);
    ds.SetIndexFieldNames(QStringLiteral("COD_DPTO;COD_MPIO;COD_CCOS"));
    struct Case
    {
        int d, m, c;
        bool found;
    };
    // The misses cover different places: 7/2/2 has an existing department and municipality but the
    // wrong cost centre (it is 0), while 20 and -1 lie beyond either end of the index.
    const Case cases[] = {{0, 0, 19 % 3, true}, {19, 4, 0, true},  {7, 2, 12 % 3, true},
                          {7, 2, 2, false},     {20, 0, 0, false}, {-1, 0, 0, false}};
    for (const Case& k : cases) {
        const VariantArray key{Variant(std::int16_t(k.d)), Variant(std::int16_t(k.m)),
                               Variant(std::int16_t(k.c))};
        SCOPED_TRACE(testing::Message() << k.d << "/" << k.m << "/" << k.c);
        EXPECT_EQ(ds.FindKey(key), k.found);
        // Goes back to record 1 so that Locate can't pass merely because FindKey had already left
        // the cursor on the match, and so that a miss can be seen to leave it there.
        ds.First();
        // Several fields take one Variant that wraps an array, with the values in the order of the
        // field names.
        EXPECT_EQ(ds.Locate(QStringLiteral("COD_DPTO;COD_MPIO;COD_CCOS"), Variant(key)), k.found);
        if (k.found) {
            EXPECT_EQ(ds.FieldByName("CAN_INGR")->AsInteger(), (19 - k.d) * 10 + k.m);
        } else {
            EXPECT_EQ(ds.RecNo(), 1) << "a failed search leaves the cursor";
        }
        // The same search with numbers for values.
        ds.First();
        EXPECT_EQ(ds.FindNumericKey({double(k.d), double(k.m), double(k.c)}), k.found);
        // After a miss the cursor is still on the first record, so the counter must equal that of
        // row 0; ValueAt counts rows and fields from 0, and field 4 is CAN_INGR.
        EXPECT_EQ(ds.FieldByName("CAN_INGR")->AsInteger(),
                  k.found ? (19 - k.d) * 10 + k.m : ds.ValueAt(0, 4).toInteger());
    }
    // Partial key: first record of the department; numbers given as other kinds.
    ASSERT_TRUE(ds.FindKey({Variant(7)}));
    // A key with fewer values than the index has fields matches on its leading part. Department 7
    // holds municipalities 0 to 4, so the first match has 0.
    EXPECT_EQ(ds.FieldByName("COD_MPIO")->AsInteger(), 0);
    // A floating-point 7.0 and the text "3" are compared by value with the Smallint fields, so the
    // caller needn't match the kind.
    EXPECT_TRUE(ds.FindKey({Variant(7.0), Variant("3")}));
    // A text that can't be read as a number is a plain miss in a search, whereas storing such a
    // text in a numeric field raises.
    EXPECT_FALSE(ds.FindKey({Variant("siete")}));
    // Moves off department 7, so the next search has to bring the cursor back by itself.
    ds.Last();
    ASSERT_TRUE(ds.FindNumericKey({7}));
    // Departments 0 to 6 fill the first 7 * 5 = 35 records, so department 7 begins at record 36.
    EXPECT_EQ(ds.RecNo(), 7 * 5 + 1) << "the first record of the department";
    // 7.5 must not be rounded or cut to 7 or 8, both of which exist.
    EXPECT_FALSE(ds.FindNumericKey({7.5, 0}));
    // Fewer values than index fields is a partial key, but more of them, here four for three
    // fields, is a misuse that raises.
    EXPECT_THROW(ds.FindNumericKey({1, 2, 3, 4}), EDatabaseError);
    // A text index field: the numbers are searched as FindKey searches them.
    ds.SetIndexFieldNames(QStringLiteral("NOM_MPIO;COD_DPTO"));
    // Compares the two searches with each other instead of fixing the answer, so the rule under
    // test is their agreement.
    EXPECT_EQ(ds.FindNumericKey({0.0}), ds.FindKey({Variant(0.0)}));
    ds.SetIndexFieldNames(QString());
    // Keyed searches need an index: without one they raise, so a caller can't mistake a missing
    // index for a missing record.
    EXPECT_THROW(ds.FindKey({Variant(7)}), EDatabaseError);
    EXPECT_THROW(ds.FindNumericKey({7}), EDatabaseError);
}

// A whole key goes through the hash of the index: equal keys find the first of them in index
// order, a null key part finds the record with that part null, and the hash follows posts.
TEST_F(Summary, FindKeyOnTheWholeKeyFollowsChanges)
{
    // The first two records share the key 2/1/5; counters 1 and 2 tell which of them a search
    // reached.
    add(2, 1, 5, "", 1);
    add(2, 1, 5, "", 2);
    add(1, 1, 5, "", 3);
    // Appended directly because add() takes plain ints and has no way to pass a null municipality.
    ds.AppendRecord({Variant(std::int16_t(3)), Variant::Null(), Variant(std::int16_t(5)),
                     Variant("sin municipio"), Variant(4)});
    ds.SetIndexFieldNames(QStringLiteral("COD_DPTO;COD_MPIO;COD_CCOS"));
    // The municipality is passed as a Variant so that it can be null. The calls below give it a
    // plain int, which must match a Smallint field all the same.
    const auto key = [](int d, Variant m, int c) {
        return VariantArray{Variant(std::int16_t(d)), m, Variant(std::int16_t(c))};
    };
    ASSERT_TRUE(ds.FindKey(key(2, Variant(1), 5)));
    EXPECT_EQ(ds.FieldByName("CAN_INGR")->AsInteger(), 1);
    ASSERT_TRUE(ds.FindKey(key(3, Variant::Null(), 5)));
    EXPECT_EQ(ds.FieldByName("CAN_INGR")->AsInteger(), 4);
    // Checked before the edit, so that finding 1/2/5 later can be put down to the post.
    EXPECT_FALSE(ds.FindKey(key(1, Variant(2), 5)));
    ASSERT_TRUE(ds.FindKey(key(1, Variant(1), 5)));
    ds.Edit();
    // Changing a key field has two effects to check: the old key 1/1/5 must stop matching and the
    // new key 1/2/5 must lead to the same record, counter 3.
    ds.FieldByName("COD_MPIO")->SetAsInteger(2);
    ds.Post();
    EXPECT_FALSE(ds.FindKey(key(1, Variant(1), 5)));
    ASSERT_TRUE(ds.FindKey(key(1, Variant(2), 5)));
    EXPECT_EQ(ds.FieldByName("CAN_INGR")->AsInteger(), 3);
    // A third 2/1/5 arrives behind the other two, so a search must still reach counter 1 and not
    // the newest record.
    add(2, 1, 5, "", 9);
    ASSERT_TRUE(ds.FindKey(key(2, Variant(1), 5)));
    EXPECT_EQ(ds.FieldByName("CAN_INGR")->AsInteger(), 1);
    // The preceding FindKey left the cursor on counter 1, so that is the record deleted; the next
    // equal key in line has counter 2.
    ds.Delete();
    ASSERT_TRUE(ds.FindKey(key(2, Variant(1), 5)));
    EXPECT_EQ(ds.FieldByName("CAN_INGR")->AsInteger(), 2);
}

// Many whole keys, near each other and far apart: every one is found at its record, keys in
// between are not.
TEST_F(Summary, FindKeyOnManyKeys)
{
    // i % 7 and i / 7 together identify i, so no two keys are equal. For example, i = 2999 gives
    // 3/428/963, since 2999 * 37 = 110963.
    for (int i = 0; i < 3000; ++i)
        add(i % 7, i / 7, (i * 37) % 1000, "", i);
    ds.SetIndexFieldNames(QStringLiteral("COD_DPTO;COD_MPIO;COD_CCOS"));
    int found = 0, missing = 0;
    for (int i = 0; i < 3000; ++i) {
        // The divisions are done on ints before the conversion to double, so the key parts are
        // whole: i = 10 gives municipality 1, not 1.43.
        const double d = i % 7, m = i / 7, c = (i * 37) % 1000;
        // Reaching some record isn't enough; the counter must be i, so a search that lands on a
        // wrong record isn't counted as found.
        if (ds.FindNumericKey({d, m, c}) && ds.FieldByName("CAN_INGR")->AsInteger() == i)
            ++found;
        // Half a unit above a cost centre falls between whole values, and adding 1000 goes past
        // the highest municipality, 428. The second key gives two of the three fields, so the
        // partial search is checked as well.
        if (!ds.FindNumericKey({d, m, c + 0.5}) && !ds.FindKey({Variant(d), Variant(m + 1000)}))
            ++missing;
    }
    // Failures in the loop show as a lower count, which gives one message per kind of search
    // instead of up to 3000.
    EXPECT_EQ(found, 3000);
    EXPECT_EQ(missing, 3000);
}

// Locate needs no index and works on the fields named in the call. The table covers exact,
// case-insensitive and partial matches, nulls and converted values; after it come Lookup, a
// changed record and an unknown field.
TEST_F(Summary, LocateOnOtherFieldsAndOptions)
{
    add(1, 1, 1, "Bogotá", 1);
    add(2, 2, 2, "Medellín", 2);
    add(3, 3, 3, "Medellín", 3);
    add(4, 4, 4, QStringLiteral("").toUtf8().constData(), 4);
    // Turns the empty name of record 4 into a null, which is what the search for Variant::Null()
    // has to reach.
    ds.Last();
    ds.Edit();
    ds.FieldByName("NOM_MPIO")->Clear();
    ds.Post();
    struct Case
    {
        const char* fields;
        Variant value;
        // A set of flags; 0 asks for an exact match of the whole text, case included.
        TLocateOptions options;
        int recNo; // 0: not found
    };
    // Letter case is ignored in field names but counts in values unless loCaseInsensitive is
    // given. "Medellín" is in records 2 and 3, and the first one wins; adding CAN_INGR = 3 to the
    // search picks the second.
    const Case cases[] = {
        {"NOM_MPIO", Variant("Medellín"), 0, 2},
        {"nom_mpio", Variant("medellín"), 0, 0},
        {"NOM_MPIO", Variant("MEDELLÍN"), loCaseInsensitive, 2},
        {"NOM_MPIO", Variant("Med"), 0, 0},
        {"NOM_MPIO", Variant("Med"), loPartialKey, 2},
        {"NOM_MPIO", Variant::Null(), 0, 4},
        {"CAN_INGR", Variant("3"), 0, 3},
        {"CAN_INGR", Variant(3.0), 0, 3},
        {"CAN_INGR", Variant("x"), 0, 0},
        {"NOM_MPIO;CAN_INGR", Variant(VariantArray{Variant("Medellín"), Variant(3)}), 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // No expected match is record 1, so a hit has to move the cursor and a miss has to leave
        // RecNo at 1.
        ds.First();
        EXPECT_EQ(ds.Locate(QString::fromUtf8(c.fields), c.value, c.options), c.recNo != 0);
        EXPECT_EQ(ds.RecNo(), c.recNo == 0 ? 1 : c.recNo);
    }
    // Lookup returns the value of another field of the matching record, and a null when nothing
    // matches, as with counter 9 below.
    EXPECT_EQ(ds.Lookup(QStringLiteral("CAN_INGR"), Variant(2), QStringLiteral("NOM_MPIO")),
              Variant("Medellín"));
    EXPECT_TRUE(
        ds.Lookup(QStringLiteral("CAN_INGR"), Variant(9), QStringLiteral("NOM_MPIO")).isNull());
    // The exact search sees records changed after its first use.
    ds.First();
    ds.Edit();
    ds.FieldByName("NOM_MPIO")->SetAsString(QStringLiteral("Cali"));
    ds.Post();
    // Both sides of the change are checked: the new name must be found and the replaced one must
    // be gone, so results remembered from the searches above can't be reused after a post.
    EXPECT_TRUE(ds.Locate(QStringLiteral("NOM_MPIO"), Variant("Cali")));
    EXPECT_FALSE(ds.Locate(QStringLiteral("NOM_MPIO"), Variant("Bogotá")));
    // A name that is no field of the dataset raises, unlike a value that isn't there, which just
    // returns false.
    EXPECT_THROW(ds.Locate(QStringLiteral("NO_EXISTE"), Variant(1)), EDatabaseError);
}

// Takes one dataset through its states in sequence, so the steps depend on each other: the counter
// values and record counts expected late in the test come from the edits and deletes before them.
TEST_F(Summary, EditCancelPostAndDelete)
{
    add(1, 1, 1, "uno", 10);
    add(2, 2, 2, "dos", 20);
    ds.First();
    // The field object reads whatever record is current, so this one pointer serves for the whole
    // test, across moves, edits and even the close.
    TField* counter = ds.FieldByName("CAN_INGR");
    try {
        counter->SetAsInteger(11);
        FAIL() << "writing in browse mode must raise";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("CdsNmRiret: El conjunto de datos no está en modo "
                                              "de edición o inserción"));
    }
    ds.Edit();
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    counter->SetAsInteger(counter->AsInteger() + 1);
    EXPECT_EQ(counter->AsInteger(), 11);
    // Throws away the pending 11 and puts back the stored 10, returning to browse mode.
    ds.Cancel();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(counter->AsInteger(), 10);
    ds.Edit();
    counter->SetAsInteger(12);
    ds.Next(); // moving posts a modified record
    ds.First();
    EXPECT_EQ(counter->AsInteger(), 12);
    // A text longer than its size is cut; an unconvertible value raises.
    ds.Edit();
    ds.FieldByName("NOM_MPIO")->SetAsString(QString(40, u'x'));
    // The 40 characters are cut to the field's declared size of 30 as they are set, before any
    // post.
    EXPECT_EQ(ds.FieldByName("NOM_MPIO")->AsString().size(), 30);
    EXPECT_THROW(counter->SetAsString(QStringLiteral("doce")), EConvertError);
    // 40000 is above 32767, the most a Smallint can hold; it is refused, not wrapped into a
    // negative number.
    EXPECT_THROW(ds.FieldByName("COD_DPTO")->SetAsInteger(40000), EConvertError);
    // The dataset is still in edit mode after the two refused values, and cancelling also drops
    // the cut text.
    ds.Cancel();
    // An unmodified insert is dropped when the cursor moves.
    ds.Append();
    ds.First();
    // The count is still 2: Append had set no field, so moving away discarded the new record,
    // whereas the edit above was posted by Next because it had changed something.
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 1);
    // Deleting the first record leaves the cursor on the one that followed it.
    EXPECT_EQ(ds.FieldByName("NOM_MPIO")->AsString(), QStringLiteral("dos"));
    ds.EmptyDataSet();
    EXPECT_TRUE(ds.IsEmpty());
    // EmptyDataSet removes the records but keeps the dataset open, so Delete then fails for want
    // of a record and not because it is closed.
    EXPECT_TRUE(ds.Active());
    EXPECT_THROW(ds.Delete(), EDatabaseError);
    ds.Close();
    EXPECT_THROW(ds.First(), EDatabaseError);
    // The field object outlives the close, but with no open record behind it a read raises instead
    // of returning 0.
    EXPECT_THROW(counter->AsInteger(), EDatabaseError);
}

// Without an index the place of an inserted record is the place it keeps: Insert from record 2
// makes the new one record 2 and pushes 3/0/0 to record 3.
TEST_F(Summary, InsertGoesBeforeTheCurrentRecord)
{
    add(1, 0, 0, "", 0);
    add(3, 0, 0, "", 0);
    ds.Last();
    ds.Insert();
    // Only the department is set; the other codes stay null and read as 0, which is why rows()
    // shows 2/0/0.
    ds.FieldByName("COD_DPTO")->SetAsInteger(2);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(rows(), "1/0/0 2/0/0 3/0/0 ");
}

// Covers what field objects promise: required values, conversion to the field's own kind, how
// nulls read, and the difference between the two ways of finding a field.
TEST(DataSetFields, RequiredNullsAndConversions)
{
    TClientDataSet ds;
    ds.AddField(QStringLiteral("COD_EMPR"), TFieldType::ftSmallint)->SetRequired(true);
    ds.AddField(QStringLiteral("cod_empl"), TFieldType::ftFloat);
    ds.AddField(QStringLiteral("fec_ingr"), TFieldType::ftDateTime);
    ds.AddField(QStringLiteral("ind_acti"), TFieldType::ftFixedChar, 1);
    ds.AddField(QStringLiteral("bmp_repo"), TFieldType::ftBlob);
    // "cod_empr" clashes with "COD_EMPR": names must be unique without regard to case, since
    // lookups ignore it.
    EXPECT_THROW(ds.AddField(QStringLiteral("cod_empr"), TFieldType::ftInteger), EDatabaseError);
    ds.Open();
    ds.Append();
    try {
        // COD_EMPR is required and still null, so the post raises. The insert stays pending, which
        // lets the code below fill in the fields and post the same record.
        ds.Post();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("El campo 'COD_EMPR' debe tener un valor"));
    }
    ds.FieldByName("COD_EMPR")->SetAsString(QStringLiteral("7"));
    ds.FieldByName("fec_ingr")->SetAsDateTime(EncodeDate(2024, 2, 29));
    // The length is given because the first byte is zero, which would otherwise end the literal
    // and leave an empty array.
    ds.FieldByName("bmp_repo")->SetAsBytes(QByteArray("\x00\x01", 2));
    ds.Post();
    TField* empr = ds.FieldByName("cod_empr");
    // The value was set as the text "7" but comes back as a SmallInt: the field's type decides the
    // stored kind.
    EXPECT_EQ(empr->AsVariant().type(), VarType::SmallInt);
    EXPECT_EQ(empr->AsSmallInt(), 7);
    EXPECT_EQ(empr->AsString(), QStringLiteral("7"));
    TField* empl = ds.FieldByName("COD_EMPL");
    EXPECT_TRUE(empl->IsNull());
    // Typed reads of a null give 0.0 or an empty text, so they can't tell a null from a real zero;
    // IsNull or AsVariant can.
    EXPECT_EQ(empl->AsFloat(), 0.0);
    EXPECT_EQ(empl->AsString(), QString());
    EXPECT_TRUE(empl->AsVariant().isNull());
    EXPECT_EQ(ds.FieldByName("fec_ingr")->AsDateTime(), EncodeDate(2024, 2, 29));
    EXPECT_EQ(ds.FieldByName("fec_ingr")->AsVariant().type(), VarType::Date);
    EXPECT_EQ(ds.FieldByName("bmp_repo")->AsBytes(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(ds.FieldByName("ind_acti")->DataType(), TFieldType::ftFixedChar);
    EXPECT_EQ(ds.FieldByName("ind_acti")->Size(), 1);
    try {
        ds.FieldByName(QStringLiteral("nada"));
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Campo 'nada' no encontrado"));
    }
    // FindField answers with nullptr where FieldByName raises, so it suits names that may be
    // absent.
    EXPECT_EQ(ds.FindField(QStringLiteral("nada")), nullptr);
    // With no label set, the field shows its name as it was declared, not as it was asked for.
    EXPECT_EQ(ds.FieldByName("cod_empl")->DisplayLabel(), QStringLiteral("cod_empl"));
}

// Every field type keeps a value of its kind, gives it back with the kind the type names, shows
// it as the grid does, and refuses values outside its range.
TEST(DataSetFields, EveryTypeKeepsItsKindRangeAndText)
{
    struct Case
    {
        TFieldType type;
        const char* name;
        // Often of another kind than the field, such as the text "-128" for a Shortint or 2.0 for
        // an Integer, so storing it also tests the conversion.
        Variant value;
        VarType kind;
        // What DisplayText gives: a decimal comma, the day before the month, and a fixed "(BLOB)"
        // in place of binary content.
        const char* text;
        Variant outOfRange; // Empty: none
    };
    // Integer values sit at or near the limits of their types: -128 fits a Shortint and 128
    // doesn't, 65535 fits a Word and 65536 doesn't, and 3000000000 exceeds the 2147483647 of an
    // Integer. The unsigned Byte and LongWord refuse -1.
    const Case cases[] = {
        {TFieldType::ftString, "String", Variant("Año"), VarType::UString, "Año", {}},
        {TFieldType::ftFixedChar, "FixedChar", Variant("A "), VarType::UString, "A ", {}},
        {TFieldType::ftMemo, "Memo", Variant("nota"), VarType::UString, "nota", {}},
        {TFieldType::ftWideString, "WideString", Variant("ñ"), VarType::OleStr, "ñ", {}},
        {TFieldType::ftShortint, "Shortint", Variant("-128"), VarType::ShortInt, "-128",
         Variant(128)},
        {TFieldType::ftByte, "Byte", Variant(255), VarType::Byte, "255", Variant(-1)},
        {TFieldType::ftSmallint, "Smallint", Variant(-7), VarType::SmallInt, "-7", Variant(40000)},
        {TFieldType::ftWord, "Word", Variant(65535), VarType::Word, "65535", Variant(65536)},
        {TFieldType::ftInteger, "Integer", Variant(2.0), VarType::Integer, "2",
         Variant(3000000000LL)},
        {TFieldType::ftLongWord, "LongWord", Variant(4294967295LL), VarType::LongWord, "4294967295",
         Variant(-1)},
        {TFieldType::ftLargeint,
         "Largeint",
         Variant(1LL << 40),
         VarType::Int64,
         "1099511627776",
         {}},
        {TFieldType::ftFloat, "Float", Variant(2.5), VarType::Double, "2,5", {}},
        {TFieldType::ftSingle, "Single", Variant(0.5), VarType::Single, "0,5", {}},
        {TFieldType::ftCurrency, "Currency", Variant(3), VarType::Currency, "3", {}},
        {TFieldType::ftBoolean, "Boolean", Variant(true), VarType::Boolean, "True", {}},
        {TFieldType::ftDate,
         "Date",
         Variant(EncodeDate(2024, 2, 29)),
         VarType::Date,
         "29/02/2024",
         {}},
        {TFieldType::ftBlob,
         "Blob",
         Variant::fromBinary(QByteArray("\x01", 1)),
         VarType::Binary,
         "(BLOB)",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FieldTypeName(c.type), QString::fromUtf8(c.name));
        EXPECT_EQ(DataTypeToVarType(c.type), c.kind);
        TClientDataSet ds;
        // The size of 10 is passed for every type, numbers included; the texts in the table are
        // shorter, so nothing is cut.
        TField* f = ds.AddField(QStringLiteral("F"), c.type, 10);
        ds.CreateDataSet();
        ds.Append();
        f->SetAsVariant(c.value);
        ds.Post();
        // The kind is checked through the field and again by position, since the two reads must
        // agree.
        EXPECT_EQ(f->AsVariant().type(), c.kind);
        EXPECT_EQ(f->DisplayText(), QString::fromUtf8(c.text));
        EXPECT_EQ(ds.ValueAt(0, 0).type(), c.kind);
        // Searches with the value as given, before conversion, so Locate and FindKey must convert
        // it the way the field did.
        EXPECT_TRUE(ds.Locate(QStringLiteral("F"), c.value));
        ds.SetIndexFieldNames(QStringLiteral("F"));
        EXPECT_TRUE(ds.FindKey({c.value}));
        if (!c.outOfRange.isEmpty()) {
            // Edit mode is needed here: in browse mode the write would raise EDatabaseError for
            // the state and not the EConvertError for the range.
            ds.Edit();
            EXPECT_THROW(f->SetAsVariant(c.outOfRange), EConvertError);
            ds.Cancel();
        }
    }
    // A number that isn't one of the known types gets a name instead of an error, but no field can
    // be made from it.
    EXPECT_EQ(FieldTypeName(TFieldType(12)), QStringLiteral("Unknown"));
    TClientDataSet bad;
    EXPECT_THROW(bad.AddField(QStringLiteral("X"), TFieldType(12)), EDatabaseError);
}

// Records every event in one log and compares the whole sequence, so an event that is missing,
// repeated or out of turn fails the test.
TEST(DataSetEvents, OrderOfEventsAndAuditStamps)
{
    TClientDataSet ds;
    ds.AddField(QStringLiteral("cod_empr"), TFieldType::ftSmallint);
    ds.AddField(QStringLiteral("act_esta"), TFieldType::ftString, 1);
    std::vector<std::string> log;
    // Makes a handler that logs a fixed name. It keeps the pointer, not a copy of the text, which
    // works because the names passed are literals.
    auto rec = [&log](const char* name) {
        return [&log, name](TDataSet&) { log.push_back(name); };
    };
    ds.BeforeOpen = rec("BeforeOpen");
    ds.AfterOpen = rec("AfterOpen");
    ds.BeforeClose = rec("BeforeClose");
    ds.AfterClose = rec("AfterClose");
    ds.BeforeInsert = rec("BeforeInsert");
    ds.AfterInsert = rec("AfterInsert");
    ds.BeforeEdit = rec("BeforeEdit");
    ds.BeforePost = rec("BeforePost");
    ds.AfterPost = rec("AfterPost");
    ds.BeforeCancel = rec("BeforeCancel");
    ds.AfterCancel = rec("AfterCancel");
    ds.BeforeScroll = rec("BeforeScroll");
    ds.AfterScroll = rec("AfterScroll");
    // Runs while the new record is being filled, so it may write fields; it comes before
    // AfterInsert, which can thus already see the default values.
    ds.OnNewRecord = [&log](TDataSet& d) {
        log.push_back("OnNewRecord");
        d.FieldByName("cod_empr")->SetAsSmallInt(3);
        d.FieldByName("act_esta")->SetAsString(QStringLiteral("A"));
    };
    // Setting a field here marks the record as modified, so the Edit and Post pair below saves
    // something though the test changes nothing itself.
    ds.AfterEdit = [&log](TDataSet& d) {
        log.push_back("AfterEdit");
        d.FieldByName("act_esta")->SetAsString(QStringLiteral("M"));
    };
    ds.Open();
    ds.Append();
    ds.Post();
    ds.Edit();
    ds.Cancel();
    ds.Edit();
    ds.Post();
    ds.Close();
    // Opening ends with AfterScroll even though there are no records. Append scrolls too:
    // BeforeInsert, BeforeScroll, OnNewRecord, AfterInsert, AfterScroll. Edit, Cancel and Post
    // raise no scroll events.
    const std::vector<std::string> expected = {
        "BeforeOpen",  "AfterOpen",   "AfterScroll",  "BeforeInsert", "BeforeScroll",
        "OnNewRecord", "AfterInsert", "AfterScroll",  "BeforePost",   "AfterPost",
        "BeforeEdit",  "AfterEdit",   "BeforeCancel", "AfterCancel",  "BeforeEdit",
        "AfterEdit",   "BeforePost",  "AfterPost",    "BeforeClose",  "AfterClose"};
    EXPECT_EQ(log, expected);
    // The stamps of OnNewRecord and AfterEdit were saved.
    ds.Open();
    EXPECT_TRUE(ds.IsEmpty()) << "an in-memory dataset drops its records when closed";
}

// Reads the stamps while the dataset is still open: "A" from OnNewRecord survives the first post,
// and "M" from AfterEdit replaces it on the second.
TEST(DataSetEvents, StampsOfNewRecordAndEditAreKept)
{
    TClientDataSet ds;
    ds.AddField(QStringLiteral("cod_empr"), TFieldType::ftSmallint);
    ds.AddField(QStringLiteral("act_esta"), TFieldType::ftString, 1);
    ds.OnNewRecord = [](TDataSet& d) { d.FieldByName("act_esta")->SetAsString("A"); };
    ds.AfterEdit = [](TDataSet& d) { d.FieldByName("act_esta")->SetAsString("M"); };
    ds.Open();
    ds.Append();
    ds.FieldByName("cod_empr")->SetAsSmallInt(1);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("act_esta")->AsString(), QStringLiteral("A"));
    ds.Edit();
    // Nothing is set between Edit and this call, so the stored "M" can come from nowhere but the
    // AfterEdit handler.
    ds.Post();
    EXPECT_EQ(ds.FieldByName("act_esta")->AsString(), QStringLiteral("M"));
}

// One filter text with the records it should leave visible, fed to the parameterized test below.
struct FilterCase
{
    const char* filter;
    const char* expected; // names of the visible records, or "!" for a malformed text
};

class DataSetFilterTest : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(DataSetFilterTest, ShowsOnlyMatchingRecords)
{
    // Four records chosen to differ in what is null: Ninguno has code 0, Venezuela no date, and
    // Sin código neither code nor date. Code 0 and a null code must not be taken for each other.
    TClientDataSet ds;
    ds.AddField(QStringLiteral("cod_pais"), TFieldType::ftSmallint);
    ds.AddField(QStringLiteral("nom_pais"), TFieldType::ftString, 40);
    ds.AddField(QStringLiteral("fec_crea"), TFieldType::ftDateTime);
    ds.Open();
    ds.AppendRecord(
        {Variant(std::int16_t(0)), Variant("Ninguno"), Variant(EncodeDate(2020, 1, 1))});
    ds.AppendRecord({Variant(std::int16_t(6)), Variant("Venezuela"), Variant::Null()});
    ds.AppendRecord(
        {Variant(std::int16_t(1)), Variant("Colombia"), Variant(EncodeDate(2021, 5, 3))});
    ds.AppendRecord({Variant::Null(), Variant("Sin código"), Variant::Null()});
    const FilterCase& c = GetParam();
    // A malformed text is refused when it is set, before filtering is turned on; a well-formed one
    // that names an unknown field gets past this point and raises in SetFiltered.
    if (std::string(c.expected) == "!") {
        EXPECT_THROW(ds.SetFilter(QString::fromUtf8(c.filter)), EDatabaseError);
        return;
    }
    ds.SetFilter(QString::fromUtf8(c.filter));
    // SetFilter only stores the condition; records are hidden from here on.
    ds.SetFiltered(true);
    std::string names;
    for (ds.First(); !ds.Eof(); ds.Next())
        names += ds.FieldByName("nom_pais")->AsString().toStdString() + " ";
    EXPECT_EQ(names, c.expected);
    // Locate searches the visible records, so Ninguno may be found exactly when the expected list
    // contains it.
    EXPECT_EQ(ds.Locate(QStringLiteral("nom_pais"), Variant("Ninguno")),
              std::string(c.expected).find("Ninguno") != std::string::npos);
    // Turning the filter off brings back all four records, which shows that filtering hides them
    // without removing them.
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 4);
}

// A comparison with a null is false: "cod_pais <> 6" hides Sin código. NOT simply reverses that,
// so "not (cod_pais > 0)" shows it, unlike in SQL. The refused texts each break the grammar in
// another way, such as a missing operand, an open quote or parenthesis, a stray "!" or a keyword
// in place of a field.
INSTANTIATE_TEST_SUITE_P(
    Filters, DataSetFilterTest,
    ::testing::Values(FilterCase{"cod_pais > 0", "Venezuela Colombia "},
                      FilterCase{"COD_PAIS >= 0", "Ninguno Venezuela Colombia "},
                      FilterCase{"cod_pais <> 6", "Ninguno Colombia "},
                      FilterCase{"cod_pais != 6 and cod_pais > 0", "Colombia "},
                      FilterCase{"cod_pais = 6 or nom_pais = 'Ninguno'", "Ninguno Venezuela "},
                      FilterCase{"not (cod_pais > 0)", "Ninguno Sin código "},
                      FilterCase{"cod_pais is null", "Sin código "},
                      FilterCase{"fec_crea is not null and cod_pais < 5", "Ninguno Colombia "},
                      FilterCase{"nom_pais < 'D'", "Colombia "},
                      FilterCase{"[nom_pais] = 'Sin código'", "Sin código "},
                      FilterCase{"cod_pais = '6'", "Venezuela "},
                      FilterCase{"fec_crea > '01/01/2021'", "Colombia "},
                      FilterCase{"", "Ninguno Venezuela Colombia Sin código "},
                      FilterCase{"cod_pais >", "!"}, FilterCase{"cod_pais > 0 and", "!"},
                      FilterCase{"(cod_pais > 0", "!"}, FilterCase{"nom_pais = 'abierto", "!"},
                      FilterCase{"cod_pais 0", "!"}, FilterCase{"cod_pais > 0)", "!"},
                      FilterCase{"cod_pais ! 0", "!"}, FilterCase{"and = 1", "!"}));

// Nesting deeper than the filter allows is refused with a clear error instead of exhausting the
// stack; nesting up to the limit and chains of any length work.
TEST(DataSetFilterTest, DeepNestingIsRefusedLongChainsWork)
{
    TClientDataSet ds;
    ds.AddField(QStringLiteral("cod_pais"), TFieldType::ftSmallint);
    ds.Open();
    ds.AppendRecord({Variant(std::int16_t(1))});
    ds.AppendRecord({Variant(std::int16_t(2))});
    // Puts depth copies of the opening text before one comparison and as many closing texts after
    // it: a depth of 2 with parentheses gives "((cod_pais = 1))". NOT has nothing to close, so its
    // closing text is empty.
    const auto nested = [](int depth, const char* open, const char* close) {
        QString text;
        for (int i = 0; i < depth; ++i)
            text += QLatin1String(open);
        text += QStringLiteral("cod_pais = 1");
        for (int i = 0; i < depth; ++i)
            text += QLatin1String(close);
        return text;
    };
    struct Case
    {
        QString filter;
        int records; // -1: refused
    };
    QString andChain = QStringLiteral("cod_pais = 1");
    QString orChain = QStringLiteral("cod_pais = 9");
    // Each chain has 100000 added terms at a single level of nesting, so a filter that used stack
    // for every term would be at risk here even though the depth limit isn't touched.
    for (int i = 0; i < 100000; ++i) {
        andChain += QStringLiteral(" and cod_pais > 0");
        orChain += QStringLiteral(" or cod_pais = 9");
    }
    // The last term is the only true one, and just for the second record, so the whole chain has
    // to be evaluated to find it.
    orChain += QStringLiteral(" or cod_pais = 2");
    // 64 levels pass and 65 are refused. An even number of NOTs cancels out, so 64 of them show
    // the record with code 1, while 63 reverse the comparison and show the one with code 2; the
    // count is 1 both ways.
    const Case cases[] = {
        {nested(30000, "(", ")"), -1},
        {nested(50000, "not ", ""), -1},
        {nested(65, "(", ")"), -1},
        {nested(64, "(", ")"), 1},
        {nested(64, "not ", ""), 1},
        {nested(63, "not ", ""), 1},
        {andChain, 1},
        {orChain, 1},
    };
    for (const Case& c : cases) {
        // The chains are over a million characters long, so the failure trace shows just the
        // beginning.
        SCOPED_TRACE(c.filter.left(40).toStdString());
        if (c.records < 0) {
            try {
                ds.SetFilter(c.filter);
                FAIL() << "accepted";
            } catch (const EDatabaseError& e) {
                // The position in the middle of the message depends on the filter, so only the
                // text before and after it is compared.
                EXPECT_TRUE(e.Message().startsWith(
                    QStringLiteral("Expresión de filtro demasiado anidada cerca de la posición ")));
                EXPECT_TRUE(e.Message().endsWith(
                    QStringLiteral("se admiten hasta 64 niveles de paréntesis y NOT")));
            }
            continue;
        }
        ds.SetFilter(c.filter);
        ds.SetFiltered(true);
        // RecordCount counts the visible records while a filter is on, here 1 of the 2.
        EXPECT_EQ(ds.RecordCount(), c.records);
        ds.SetFiltered(false);
    }
}

// The text is valid as an expression, so SetFilter accepts it; the field name is looked up when
// the filter is applied, and that is where callers must expect the error.
TEST(DataSetFilterTest, UnknownFieldRaisesWhenApplied)
{
    TClientDataSet ds;
    ds.AddField(QStringLiteral("cod_pais"), TFieldType::ftSmallint);
    ds.Open();
    ds.SetFilter(QStringLiteral("cod_dpto > 0"));
    EXPECT_THROW(ds.SetFiltered(true), EDatabaseError);
}

// The selection's derived fields: a calculated name from a lookup dataset.
TEST(DataSetCalcFields, ComputedOncePerRecordAndAgainAfterPost)
{
    // Declared before the dataset that looks things up in it, so it is destroyed after it; the
    // lookup field below keeps a pointer to this object.
    TClientDataSet emple;
    emple.AddField(QStringLiteral("cod_empl"), TFieldType::ftFloat);
    emple.AddField(QStringLiteral("ape_empl"), TFieldType::ftString, 25);
    emple.Open();
    emple.AppendRecord({Variant(100.0), Variant("PÉREZ")});
    emple.AppendRecord({Variant(200.0), Variant("GÓMEZ")});

    TClientDataSet sel;
    sel.AddField(QStringLiteral("cod_empl"), TFieldType::ftFloat);
    sel.AddCalcField(QStringLiteral("DtfNomEmple"), TFieldType::ftString, 25);
    // The arguments after the size are the key field in this dataset, the dataset to search, its
    // key field and the field to take the value from.
    sel.AddLookupField(QStringLiteral("LkpApe"), TFieldType::ftString, 25,
                       QStringLiteral("cod_empl"), &emple, QStringLiteral("cod_empl"),
                       QStringLiteral("ape_empl"));
    // Collects the employee of every computation, so the test can tell how often the handler ran
    // and for which record.
    std::vector<double> computed;
    sel.OnCalcFields = [&](TDataSet& d) {
        EXPECT_EQ(d.State(), TDataSetState::dsCalcFields);
        const double empl = d.FieldByName("cod_empl")->AsFloat();
        computed.push_back(empl);
        if (emple.Locate(QStringLiteral("cod_empl"), Variant(empl)))
            d.FieldByName("DtfNomEmple")->SetAsString(emple.FieldByName("ape_empl")->AsString());
        // During a computation the calculated fields may be written but the stored ones may not,
        // even from inside the handler.
        EXPECT_THROW(d.FieldByName("cod_empl")->SetAsFloat(1.0), EDatabaseError);
    };
    sel.Open();
    // Opening an empty dataset computes nothing; each append below computes its own record once.
    EXPECT_TRUE(computed.empty());
    sel.AppendRecord({Variant(200.0)});
    sel.AppendRecord({Variant(300.0)});
    sel.AppendRecord({Variant(100.0)});
    EXPECT_EQ(computed, (std::vector<double>{200.0, 300.0, 100.0}));
    computed.clear();
    std::string names;
    // Two full walks read the same values without adding to the log. Employee 300 doesn't exist in
    // the lookup dataset, so its two names are empty and it prints as a lone "|".
    for (int pass = 0; pass < 2; ++pass) {
        for (sel.First(); !sel.Eof(); sel.Next())
            names += sel.FieldByName("DtfNomEmple")->AsString().toStdString() + "|" +
                     sel.FieldByName("LkpApe")->AsString().toStdString() + " ";
    }
    EXPECT_EQ(names, "GÓMEZ|GÓMEZ | PÉREZ|PÉREZ GÓMEZ|GÓMEZ | PÉREZ|PÉREZ ");
    EXPECT_TRUE(computed.empty()) << "values kept from the first computation";
    EXPECT_THROW(sel.FieldByName("DtfNomEmple")->SetAsString("x"), EDatabaseError);

    // Record 2 had employee 300 and no name. Changing it to 100 recomputes that one record, which
    // then reads PÉREZ.
    sel.SetRecNo(2);
    sel.Edit();
    sel.FieldByName("cod_empl")->SetAsFloat(100.0);
    sel.Post();
    EXPECT_EQ(computed, (std::vector<double>{100.0})) << "recomputed after the post";
    EXPECT_EQ(sel.FieldByName("DtfNomEmple")->AsString(), QStringLiteral("PÉREZ"));
    // A lookup that finds nothing leaves the derived field empty, not stale.
    emple.First();
    // Removes PÉREZ, whom the current record refers to. Nothing tells this dataset about it, so
    // the Edit and Post that follow are what trigger the new computation.
    emple.Delete();
    sel.Edit();
    sel.Post();
    EXPECT_TRUE(sel.FieldByName("DtfNomEmple")->IsNull());
    EXPECT_TRUE(sel.FieldByName("LkpApe")->IsNull());
}

// A calculated text copied from another dataset's field holds what SetAsString(AsString())
// would: accents kept, cut to the field's width, a null source an empty text.
TEST(DataSetCalcFields, AssignTextCopiesAsSetAsStringWould)
{
    TClientDataSet origen;
    origen.AddField(QStringLiteral("cod"), TFieldType::ftInteger);
    origen.AddField(QStringLiteral("nom"), TFieldType::ftFixedChar, 25);
    origen.CreateDataSet();
    // nullptr stands for a null name, as opposed to the empty text before it.
    const char* nombres[] = {"PÉREZ", "ABCDEFGH", "", nullptr, "ÑAÑÑ"};
    for (int i = 0; i < 5; ++i)
        origen.AppendRecord({Variant(i), nombres[i] ? Variant(nombres[i]) : Variant::Null()});
    // FindKey in the handler needs this index; without it the call would raise.
    origen.SetIndexFieldNames(QStringLiteral("cod"));

    TClientDataSet sel;
    sel.AddField(QStringLiteral("cod"), TFieldType::ftInteger);
    TField* rapido = sel.AddCalcField(QStringLiteral("rapido"), TFieldType::ftString, 5);
    TField* lento = sel.AddCalcField(QStringLiteral("lento"), TFieldType::ftString, 5);
    // Reads the current record of its own dataset, so the FindKey in the handler decides which
    // name it holds.
    TField* nom = origen.FieldByName(QStringLiteral("nom"));
    sel.OnCalcFields = [&](TDataSet& ds) {
        if (origen.FindKey({Variant(ds.FieldByName(QStringLiteral("cod"))->AsInteger())})) {
            rapido->AssignText(*nom);
            lento->SetAsString(nom->AsString());
        }
    };
    sel.CreateDataSet();
    for (int i = 0; i < 5; ++i)
        sel.AppendRecord({Variant(i)});
    // The width counts characters: PÉREZ is 5 characters but 6 bytes in UTF-8 and stays whole,
    // while ABCDEFGH is cut to ABCDE.
    const char* esperados[] = {"PÉREZ", "ABCDE", "", "", "ÑAÑÑ"};
    int i = 0;
    for (sel.First(); !sel.Eof(); sel.Next(), ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rapido->AsString(), QString::fromUtf8(esperados[i]));
        EXPECT_EQ(rapido->AsString(), lento->AsString());
        // Texts alone can't show this, since a null also reads as an empty text; both ways of
        // copying must agree on nullness too.
        EXPECT_EQ(rapido->IsNull(), lento->IsNull());
    }
}

// The typed reads by position give what ValueAt gives, for stored, null, calculated and lookup
// fields, the record being edited and rows or fields that do not exist.
TEST(DataSetReadsByPosition, TypedReadsGiveWhatValueAtGives)
{
    // Knows code 1 only, so the lookup field has a value in the first row of the main dataset and
    // is null in the other two.
    TClientDataSet nombres;
    nombres.AddField(QStringLiteral("cod"), TFieldType::ftSmallint);
    nombres.AddField(QStringLiteral("peso"), TFieldType::ftFloat);
    nombres.CreateDataSet();
    nombres.AppendRecord({Variant(std::int16_t(1)), Variant(2.5)});

    TClientDataSet ds;
    // Positions used below: 0 cod, 1 num, 2 val, 3 fec, 4 txt, 5 doble (calculated) and 6 peso
    // (lookup).
    ds.AddField(QStringLiteral("cod"), TFieldType::ftSmallint);
    ds.AddField(QStringLiteral("num"), TFieldType::ftInteger);
    ds.AddField(QStringLiteral("val"), TFieldType::ftFloat);
    ds.AddField(QStringLiteral("fec"), TFieldType::ftDateTime);
    ds.AddField(QStringLiteral("txt"), TFieldType::ftString, 10);
    ds.AddCalcField(QStringLiteral("doble"), TFieldType::ftInteger);
    ds.AddLookupField(QStringLiteral("peso"), TFieldType::ftFloat, 0, QStringLiteral("cod"),
                      &nombres, QStringLiteral("cod"), QStringLiteral("peso"));
    int computed = 0;
    ds.OnCalcFields = [&](TDataSet& d) {
        ++computed;
        // A null number leaves the calculated field null, which gives the second row a null of
        // each sort: stored, calculated and lookup.
        if (!d.FieldByName(QStringLiteral("num"))->IsNull())
            d.FieldByName(QStringLiteral("doble"))
                ->SetAsInteger(2 * d.FieldByName(QStringLiteral("num"))->AsInteger());
    };
    ds.CreateDataSet();
    // Values are given for the five stored fields only; the calculated and lookup fields fill
    // themselves.
    ds.AppendRecord({Variant(std::int16_t(1)), Variant(-7), Variant(1.25),
                     Variant::fromDate(TDateTime(45000.5)), Variant("42")});
    ds.AppendRecord({Variant(std::int16_t(2)), Variant::Null(), Variant::Null(), Variant::Null(),
                     Variant::Null()});
    ds.AppendRecord({Variant(std::int16_t(3)), Variant(40000), Variant(-0.5),
                     Variant::fromDate(TDateTime(-1.25)), Variant("x")});
    // The reads of many rows at once give what the reads of one row give, also while a record
    // is edited and for rows that do not exist.
    const auto porBloques = [&ds](const char* paso) {
        SCOPED_TRACE(paso);
        for (int field = 0; field < ds.FieldCount(); ++field) {
            // Start row and number of rows, counted from 0. The last pair asks for rows 1 to 5 of
            // a dataset that ends at row 2, and no count may exceed the 5 places of the arrays
            // below.
            for (const auto& [first, count] :
                 {std::pair{0, 3}, std::pair{1, 2}, std::pair{2, 1}, std::pair{1, 5}}) {
                SCOPED_TRACE(testing::Message() << "field " << field << " from " << first);
                const bool numero = field != 4;
                // Whole-number reads are limited to cod, num and doble, the others holding
                // fractions, dates or text.
                const bool entero = field == 0 || field == 1 || field == 5;
                double numeros[5];
                std::int64_t enteros[5];
                // Views don't own their characters, so they are compared within the same pass,
                // before the dataset changes.
                std::string_view textos[5];
                bool nulos[5], nulosEnteros[5];
                if (numero)
                    ds.NumbersAt(field, first, count, numeros, nulos);
                if (entero)
                    ds.IntegersAt(field, first, count, enteros, nulosEnteros);
                // Called for every field, not just the text one: for the numeric fields it must
                // give whatever TextAt gives for them.
                ds.TextsAt(field, first, count, textos);
                for (int i = 0; i < count; ++i) {
                    const int row = first + i;
                    if (numero) {
                        EXPECT_EQ(nulos[i], ds.IsNullAt(row, field));
                        EXPECT_EQ(numeros[i], ds.NumberAt(row, field));
                    }
                    if (entero) {
                        EXPECT_EQ(nulosEnteros[i], ds.IsNullAt(row, field));
                        EXPECT_EQ(enteros[i], ds.IntegerAt(row, field));
                    }
                    EXPECT_EQ(textos[i], ds.TextAt(row, field));
                }
            }
        }
    };
    porBloques("browse");
    // SetRecNo counts from 1 and the reads by position from 0, so the record being edited is row 2
    // below.
    ds.SetRecNo(3);
    ds.Edit();
    ds.FieldByName(QStringLiteral("num"))->SetAsInteger(9);
    ds.FieldByName(QStringLiteral("val"))->Clear();
    porBloques("edit");

    // Reset after the edits, so that any computation counted from here on was caused by a read.
    computed = 0;
    // Starts one before the first row and ends one past the last, and likewise for the fields, so
    // positions that don't exist must read as null and zero instead of failing.
    for (int row = -1; row <= ds.RecordCount(); ++row) {
        for (int field = -1; field <= ds.FieldCount(); ++field) {
            SCOPED_TRACE(testing::Message() << "row " << row << " field " << field);
            const Variant v = ds.ValueAt(row, field);
            EXPECT_EQ(ds.IsNullAt(row, field), v.isClear());
            const bool text = field == 4;
            // Texts such as "x" have no numeric value to compare with.
            if (text)
                continue;
            // A date compares by the number behind it, so 45000.5 keeps its half day, and an
            // absent value counts as 0.
            const double number =
                v.isClear() ? 0.0 : (v.type() == VarType::Date ? v.toDate().Value : v.toDouble());
            EXPECT_EQ(ds.NumberAt(row, field), number);
            if (field != 2 && field != 3 && field != 6) {
                EXPECT_EQ(ds.IntegerAt(row, field), v.isClear() ? 0 : v.toInt64());
            }
        }
    }
    // Fixed values, so the test doesn't rest on the reads agreeing with each other alone: num is
    // -7 in the first row and doubles to -14, and code 1 looks up 2.5.
    EXPECT_EQ(ds.IntegerAt(0, 5), -14);
    EXPECT_EQ(ds.NumberAt(0, 6), 2.5);
    EXPECT_EQ(ds.IntegerAt(2, 1), 9) << "the record being edited";
    EXPECT_TRUE(ds.IsNullAt(2, 2));
    EXPECT_EQ(computed, 0) << "calculated fields are kept from the first computation";
}

// Texts given as UTF-8 and whole numbers set into calculated fields hold what SetAsString and
// SetAsVariant would: cut to the width in characters (not bytes), an empty text not null, a
// number outside the type refused.
TEST(DataSetCalcFields, Utf8AndWholeNumbersStoreWhatVariantsWould)
{
    TClientDataSet sel;
    sel.AddField(QStringLiteral("cod"), TFieldType::ftInteger);
    TField* utf8 = sel.AddCalcField(QStringLiteral("utf8"), TFieldType::ftString, 5);
    TField* texto = sel.AddCalcField(QStringLiteral("texto"), TFieldType::ftString, 5);
    TField* corto = sel.AddCalcField(QStringLiteral("corto"), TFieldType::ftSmallint);
    TField* largo = sel.AddCalcField(QStringLiteral("largo"), TFieldType::ftLargeint);
    // ÑAÑÑO is 5 characters but 8 bytes in UTF-8, so a cut by bytes would shorten it wrongly;
    // ÁÉÍÓÚÜ has 6 characters and must lose exactly the last.
    const char* textos[] = {"ÑAÑÑO", "ABCDEFGH", "", "ÁÉÍÓÚÜ", "abc"};
    bool fuera = false;
    sel.OnCalcFields = [&](TDataSet& ds) {
        const int cod = ds.FieldByName(QStringLiteral("cod"))->AsInteger();
        utf8->SetAsUtf8(textos[cod]);
        texto->SetAsString(QString::fromUtf8(textos[cod]));
        corto->SetAsInteger(cod - 2);
        // The conversion comes before the shift, which would overflow a 32-bit int; the results
        // don't fit in 32 bits, so a narrowing on the way to storage would show.
        largo->SetAsLargeInt(std::int64_t(cod) << 40);
        try {
            // Out of range for a Smallint. The error is caught here, and the value set just before
            // must survive it, as the check for i - 2 confirms.
            corto->SetAsInteger(40000);
        } catch (const EConvertError&) {
            fuera = true;
        }
    };
    sel.CreateDataSet();
    for (int i = 0; i < 5; ++i)
        sel.AppendRecord({Variant(i)});
    const char* esperados[] = {"ÑAÑÑO", "ABCDE", "", "ÁÉÍÓÚ", "abc"};
    int i = 0;
    for (sel.First(); !sel.Eof(); sel.Next(), ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(utf8->AsString(), QString::fromUtf8(esperados[i]));
        EXPECT_EQ(texto->AsString(), utf8->AsString());
        // The third text is empty, and an empty text set through UTF-8 counts as a value, not as a
        // null.
        EXPECT_FALSE(utf8->IsNull());
        EXPECT_EQ(corto->AsInteger(), i - 2);
        EXPECT_EQ(largo->AsLargeInt(), std::int64_t(i) << 40);
        EXPECT_EQ(utf8->AsUtf8(), esperados[i]);
    }
    EXPECT_TRUE(fuera) << "40000 is no Smallint";
    EXPECT_THROW(utf8->SetAsUtf8("x"), EDatabaseError) << "outside the computation";
    EXPECT_EQ(sel.FieldByName(QStringLiteral("cod"))->AsUtf8(), "") << "not a text";
}

// A bookmark follows a record, not a position: it must hold through a new order, fail while the
// record is hidden, and stop working once the record is deleted or the dataset closed.
TEST(DataSetBookmarks, SurviveReorderAndDieWithTheirRecord)
{
    TClientDataSet ds;
    ds.AddField(QStringLiteral("n"), TFieldType::ftInteger);
    ds.Open();
    for (int i : {5, 3, 9, 1})
        ds.AppendRecord({Variant(i)});
    // Without an index record 2 is the second to arrive, the one with n = 3.
    ds.SetRecNo(2);
    const TBookmark three = ds.GetBookmark();
    ds.SetIndexFieldNames(QStringLiteral("n"));
    // Moves to the record with 9, so that GotoBookmark has to find its way back to 3.
    ds.Last();
    ASSERT_TRUE(ds.BookmarkValid(three));
    ds.GotoBookmark(three);
    EXPECT_EQ(ds.FieldByName("n")->AsInteger(), 3);
    // The indexed order is 1, 3, 5, 9, so the record is number 2 here too, though for another
    // reason than before.
    EXPECT_EQ(ds.RecNo(), 2);
    ds.SetFilter(QStringLiteral("n > 4"));
    ds.SetFiltered(true);
    EXPECT_FALSE(ds.BookmarkValid(three)) << "a filtered-out record cannot be reached";
    // With the filter off the same bookmark works again: being hidden doesn't use it up, unlike
    // the delete that follows.
    ds.SetFiltered(false);
    ds.GotoBookmark(three);
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(three));
    EXPECT_THROW(ds.GotoBookmark(three), EDatabaseError);
    // A bookmark that never came from a dataset is simply not valid; asking doesn't raise.
    EXPECT_FALSE(ds.BookmarkValid(TBookmark{}));
    // The comma operator moves to the first record and then takes the bookmark, so the variable
    // can be const.
    const TBookmark first = (ds.First(), ds.GetBookmark());
    ds.Close();
    ds.Open();
    EXPECT_FALSE(ds.BookmarkValid(first)) << "bookmarks belong to one opening";
}

// Parameters are reached by name, ignoring case, or by position from 0. A type given at creation
// is a starting point, which the values set later replace.
TEST(DataSetParams, ByNameAndPositionWithTypes)
{
    TParams params;
    params.CreateParam(TFieldType::ftUnknown, QStringLiteral("PSM_COD_EMPR"), TParamType::ptInput);
    params.CreateParam(TFieldType::ftDateTime, QStringLiteral("fecdesde"), TParamType::ptInput);
    EXPECT_EQ(params.Count(), 2);
    // A new parameter holds an Empty value, which counts as null; after Clear it holds an actual
    // Null, as checked below.
    EXPECT_TRUE(params.Items(0)->Value().isEmpty());
    EXPECT_TRUE(params.Items(0)->IsNull());
    params.ParamByName(QStringLiteral("psm_cod_empr"))->SetValue(Variant::fromSmallInt(3));
    EXPECT_EQ(params.Items(0)->DataType(), TFieldType::ftSmallint) << "type taken from the value";
    params.Items(1)->SetAsInteger(5);
    // Declared as a date and time, it turns into an Integer once a whole number is set.
    EXPECT_EQ(params.Items(1)->DataType(), TFieldType::ftInteger);
    params.Items(1)->Clear();
    EXPECT_TRUE(params.Items(1)->Value().isNull());
    EXPECT_EQ(params.FindParam(QStringLiteral("otro")), nullptr);
    try {
        params.ParamByName(QStringLiteral("otro"));
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Parámetro 'otro' no encontrado"));
    }
    // Two parameters make 1 the last valid position; 2 raises a list error, not the database error
    // that an unknown name gives.
    EXPECT_THROW(params.Items(2), EListError);
    TParams copy = params;
    copy.Items(0)->SetAsSmallInt(9);
    EXPECT_EQ(params.Items(0)->AsSmallInt(), 3) << "a copy is deep";
    // Carries the values back into the original list, which until now had kept its 3.
    params.AssignValues(copy);
    EXPECT_EQ(params.Items(0)->AsSmallInt(), 9);
    // Returns each name once, in order of first use and as first written, so :pcodempr adds
    // nothing after :PCODEMPR. A colon inside quotes and the double colon of a cast don't start a
    // name.
    EXPECT_EQ(TParams::ParseNames(
                  QStringLiteral("select * from t where a = :PCODEMPR and b = ':no' and c = :fec_1 "
                                 "and d = :pcodempr and e::text = 'x'")),
              (QStringList{QStringLiteral("PCODEMPR"), QStringLiteral("fec_1")}));
}

// A dataset kind that fetches its records: the hook the remote datasets use.
class FetchingDataSet final : public TDataSet
{
public:
    // Both settings are public so a test can change them between openings; they are read each time
    // the cursor opens.
    int rows = 3;
    bool fail = false;

protected:
    void OpenCursor() override
    {
        // Fields persist across a close, so they are built from the definitions on the first
        // opening only; building them again would clash with the existing names.
        if (Fields().Count() == 0) {
            FieldDefs().Clear();
            FieldDefs().Add(QStringLiteral("COD"), TFieldType::ftSmallint);
            FieldDefs().Add(QStringLiteral("NOM"), TFieldType::ftFixedChar, 10);
            CreateFieldsFromDefs();
        }
        BeginLoad(rows);
        for (int i = 0; i < rows; ++i) {
            // Starts a record, and the loads that follow go into it by field position. A field
            // that isn't loaded stays null.
            LoadRow();
            // Codes fall from 3 to 1 in the order of arrival, so a later index on COD has
            // something to reorder.
            LoadInt(0, rows - i);
            // The second record gets no name. The others get Latin-1 bytes, where F1 is "ñ", with
            // trailing spaces that are part of the value.
            if (i % 2 == 0)
                LoadLatin1(1, "A\xF1o  ", 5);
        }
        // Raised after the rows are in but before EndLoad, so it stands for a fetch that breaks
        // off with records already loaded.
        if (fail)
            throw EDatabaseError(QStringLiteral("Error del servidor"));
        EndLoad();
    }
};

TEST(DataSetLoad, OpenCursorFillsRecordsWithoutEvents)
{
    FetchingDataSet ds;
    int calcs = 0;
    ds.OnCalcFields = [&calcs](TDataSet&) { ++calcs; };
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.RecordCount(), 3);
    // After opening, the cursor is on the first record as fetched, which has code 3.
    EXPECT_EQ(ds.FieldByName("COD")->AsInteger(), 3);
    EXPECT_EQ(ds.FieldByName("NOM")->AsString(), QStringLiteral("Año  ")) << "kept as read";
    ds.Next();
    EXPECT_TRUE(ds.FieldByName("NOM")->IsNull());
    ds.SetIndexFieldNames(QStringLiteral("COD"));
    ds.First();
    EXPECT_EQ(ds.FieldByName("COD")->AsInteger(), 1);
    ds.Close();
    // The second opening goes through the same load and then fails at its end. The error must
    // reach the caller, and neither the open state nor the three rows already loaded may remain.
    ds.fail = true;
    EXPECT_THROW(ds.Open(), EDatabaseError);
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 0);
}

} // namespace
