// The demo data's word lists.
#include "demonames.h"

namespace DemoNames {

// Each accessor here returns a const reference to a function-local static list, built on its first
// call and kept until the program exits. C++ makes that first construction thread-safe, later
// calls copy nothing, and callers can hold the reference but cannot change the shared list.
const QStringList& givenNamesFemale()
{
    // The literals hold accented characters, and QString decodes a const char* as UTF-8, so the
    // source must stay saved in that encoding. Some entries, such as "María José", are one given
    // name of two words; splitting a full name at spaces would not recover its parts.
    static const QStringList l = {
        "María",      "Lucía",          "Sofía",      "Valentina", "Camila",     "Ángela",
        "Inés",       "Mónica",         "Natalia",    "Paula",     "Ximena",     "Begoña",
        "Verónica",   "Andrea",         "Daniela",    "Juliana",   "Marisol",    "Rocío",
        "Nuria",      "Alejandra",      "Catalina",   "Liliana",   "Yolanda",    "Gloria",
        "Concepción", "María Fernanda", "María José", "Ana Lucía", "Luz Ángela", "Diana Marcela"};
    return l;
}

// Shares no entry with the female list, so a whole entry tells which list it came from, although
// "José" also occurs inside "María José".
const QStringList& givenNamesMale()
{
    static const QStringList l = {
        "José",   "Andrés",     "Julián",     "Sebastián",   "Nicolás",       "Martín",
        "Ramón",  "Óscar",      "Héctor",     "Germán",      "Iván",          "Joaquín",
        "Rubén",  "Víctor",     "Jesús",      "Tomás",       "Simón",         "Álvaro",
        "Íñigo",  "Felipe",     "Santiago",   "Mauricio",    "Hernán",        "Efraín",
        "Ismael", "Juan Pablo", "Luis Ángel", "José Manuel", "Carlos Andrés", "Jhon Jairo"};
    return l;
}

// With 60 given names over both lists and two of these 40 surnames there are 60 × 40 × 40 = 96,000
// combinations. That is fewer than the 200,000 employees of the benchmark size, so names drawn
// only from these lists must repeat and cannot serve as a key.
const QStringList& surnames()
{
    static const QStringList l = {
        "García",   "Rodríguez", "Martínez",  "Hernández", "López",    "González", "Pérez",
        "Sánchez",  "Ramírez",   "Torres",    "Flórez",    "Gómez",    "Díaz",     "Muñoz",
        "Núñez",    "Ibáñez",    "Peña",      "Castaño",   "Cañas",    "Montaño",  "Zúñiga",
        "Ordóñez",  "Valbuena",  "Echeverri", "Ríos",      "Betancur", "Quiñones", "Londoño",
        "Jiménez",  "Gutiérrez", "Álvarez",   "Suárez",    "Cárdenas", "Muñetón",  "Patiño",
        "Avendaño", "Briceño",   "Saldaña",   "Urrutia",   "Mejía"};
    return l;
}

// Kept apart from the 40 single-word surnames, so a caller has to ask for these multi-word values
// explicitly.
const QStringList& longSurnames()
{
    static const QStringList l = {"Santamaría Valderrama",   "Bustamante Echeverría",
                                  "de la Espriella Londoño", "Villaseñor Castañeda",
                                  "Montenegro Bohórquez",    "Peñaranda Santacruz"};
    return l;
}

// The codes are what the country field of the divisions refers to. Only 1 and 6 have divisions
// below; a lookup for codes 2 to 5 finds none.
const QList<Country>& countries()
{
    static const QList<Country> l = {{1, "COLOMBIA", "COL"}, {2, "ECUADOR", "ECU"},
                                     {3, "PERÚ", "PER"},     {4, "PANAMÁ", "PAN"},
                                     {5, "MÉXICO", "MEX"},   {6, "VENEZUELA", "VEN"}};
    return l;
}

// A row is identified by all four numbers together, since codes restart under each parent:
// department 8 is ATLÁNTICO in country 1 but CARABOBO in country 6.
const QList<Division>& divisions()
{
    // Zeros mark the level: {1, 11, 0, 0} is a department, {1, 11, 1, 0} its municipality BOGOTÁ
    // and {1, 11, 1, 2} the locality CHAPINERO. Parents stand before their children, an order to
    // keep when adding rows.
    static const QList<Division> l = {
        {1, 5, 0, 0, "ANTIOQUIA"},
        {1, 5, 1, 0, "MEDELLÍN"},
        {1, 5, 88, 0, "BELLO"},
        {1, 5, 266, 0, "ENVIGADO"},
        {1, 5, 360, 0, "ITAGÜÍ"},
        {1, 5, 615, 0, "RIONEGRO"},
        {1, 8, 0, 0, "ATLÁNTICO"},
        {1, 8, 1, 0, "BARRANQUILLA"},
        {1, 8, 758, 0, "SOLEDAD"},
        {1, 11, 0, 0, "BOGOTÁ D.C."},
        {1, 11, 1, 0, "BOGOTÁ"},
        {1, 11, 1, 1, "USAQUÉN"},
        {1, 11, 1, 2, "CHAPINERO"},
        {1, 11, 1, 8, "KENNEDY"},
        {1, 11, 1, 11, "SUBA"},
        {1, 13, 0, 0, "BOLÍVAR"},
        {1, 13, 1, 0, "CARTAGENA"},
        {1, 15, 0, 0, "BOYACÁ"},
        {1, 15, 1, 0, "TUNJA"},
        {1, 15, 238, 0, "DUITAMA"},
        {1, 15, 759, 0, "SOGAMOSO"},
        {1, 17, 0, 0, "CALDAS"},
        {1, 17, 1, 0, "MANIZALES"},
        {1, 25, 0, 0, "CUNDINAMARCA"},
        {1, 25, 175, 0, "CHÍA"},
        {1, 25, 269, 0, "FACATATIVÁ"},
        {1, 25, 754, 0, "SOACHA"},
        {1, 25, 899, 0, "ZIPAQUIRÁ"},
        {1, 52, 0, 0, "NARIÑO"},
        {1, 52, 1, 0, "PASTO"},
        {1, 52, 356, 0, "IPIALES"},
        {1, 68, 0, 0, "SANTANDER"},
        {1, 68, 1, 0, "BUCARAMANGA"},
        {1, 68, 276, 0, "FLORIDABLANCA"},
        {1, 68, 307, 0, "GIRÓN"},
        {1, 76, 0, 0, "VALLE DEL CAUCA"},
        {1, 76, 1, 0, "CALI"},
        {1, 76, 109, 0, "BUENAVENTURA"},
        {1, 76, 520, 0, "PALMIRA"},
        {1, 76, 834, 0, "TULUÁ"},
        {6, 1, 0, 0, "DISTRITO CAPITAL"},
        {6, 1, 1, 0, "CARACAS"},
        {6, 8, 0, 0, "CARABOBO"},
        {6, 8, 1, 0, "VALENCIA"},
        {6, 15, 0, 0, "MIRANDA"},
        {6, 15, 1, 0, "LOS TEQUES"},
        {6, 15, 2, 0, "BARUTA"},
        {6, 23, 0, 0, "ZULIA"},
        {6, 23, 1, 0, "MARACAIBO"},
        {6, 23, 2, 0, "CABIMAS"},
    };
    return l;
}

// These entries carry no code of their own, so position is the only number the list gives them;
// inserting one in the middle shifts those after it.
const QStringList& costCentres()
{
    static const QStringList l = {"Administración",
                                  "Producción",
                                  "Ventas",
                                  "Logística",
                                  "Mantenimiento",
                                  "Calidad",
                                  "Gestión Humana",
                                  "Tecnología de la Información",
                                  "Compras y Suministros",
                                  "Contabilidad y Tesorería"};
    return l;
}

const QList<Reason>& reasons()
{
    // Codes are text with a leading zero; passing "01" through an integer would give "1", which
    // matches no entry. Both fields point to string literals, so copies of a Reason stay valid and
    // nothing has to be freed.
    static const QList<Reason> l = {
        {"01", "Renuncia voluntaria"},     {"02", "Terminación de contrato"},
        {"03", "Despido con justa causa"}, {"04", "Despido sin justa causa"},
        {"05", "Mutuo acuerdo"},           {"06", "Pensión de jubilación"},
        {"07", "Fallecimiento"},           {"08", "No superó el período de prueba"},
    };
    return l;
}

} // namespace DemoNames
