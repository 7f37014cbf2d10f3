/*
 * Fills a new SQLite file with an invented film catalogue of a chosen size: films, boxes, actors,
 * categories, people, the links between them and the lendings. GenerateCatalogue has write() build
 * the file under a temporary name and then moves it into place. write() creates the schema, sets
 * its indexes aside, inserts table after table in one transaction and builds the indexes again.
 * One Random object is handed by reference through all the text helpers, so the order of draws
 * shapes the data: a draw added or removed anywhere changes everything generated after it.
 */
#include "bench/Generator.h"

#include "SchemaText.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The reference tables keep their size whatever the number of films.
constexpr int Boxes = 2000;
// At most 8192, the number of pairings actorNames() can make: 64 surnames by 64 first names, for
// the Russian and the foreign lists each. The shuffle there would run past the end of its list
// with more.
constexpr int Actors = 5000;
// At most 900, or categoryNames() would never finish: 30 genres alone and 870 ordered pairs of two
// different ones are all the names there are.
constexpr int Categories = 100;
constexpr int People = 500;

// The program keeps a running time as a time of day on this day.
constexpr double RunningTimeDay = 37864.0;
// Whole days, both ends included. A return is dated up to 60 days after its lending, so return
// dates can run past the last lending day.
constexpr int FirstLendingDay = 44000;
constexpr int LastLendingDay = 46000;

// std::mt19937 gives the same numbers everywhere, the standard distributions
// do not; numbers are drawn from it by hand so a seed gives the same file on
// every system. Each draw is a statement of its own, as C++ leaves the order
// of operands of + and of function arguments open.
class Random {
public:
    // Each helper below takes exactly one number from the engine, whatever its arguments, so
    // changing a range or a percentage does not by itself shift the draws that follow.
    explicit Random(quint32 seed) : m_engine(seed) {}

    // 0 .. n-1
    quint32 below(quint32 n) { return quint32((quint64(m_engine()) * n) >> 32); }
    // Both ends are included, and high must not be less than low. below() scales the 32-bit draw
    // instead of taking a remainder: for n = 6 a draw of 2147483648, half the range, gives 3, and
    // the largest draw gives 5.
    int between(int low, int high) { return low + int(below(quint32(high - low + 1))); }
    bool percent(int p) { return below(100) < quint32(p); }

    // Takes only true arrays, whose length the compiler deduces, so a list can grow or shrink
    // without a count to keep in step. The result refers to the list's own element and is not a
    // copy.
    template <typename T, std::size_t N>
    const T &pick(const T (&list)[N])
    {
        return list[below(N)];
    }

private:
    std::mt19937 m_engine;
};

// ---- Word lists (UTF-8) ----

// Masculine, feminine and neuter forms, to agree with the noun.
const char *const RuAdjectives[][3] = {
    {"Последний", "Последняя", "Последнее"},
    {"Тёмный", "Тёмная", "Тёмное"},
    {"Белый", "Белая", "Белое"},
    {"Красный", "Красная", "Красное"},
    {"Долгий", "Долгая", "Долгое"},
    {"Тихий", "Тихая", "Тихое"},
    {"Холодный", "Холодная", "Холодное"},
    {"Железный", "Железная", "Железное"},
    {"Золотой", "Золотая", "Золотое"},
    {"Чужой", "Чужая", "Чужое"},
    {"Новый", "Новая", "Новое"},
    {"Старый", "Старая", "Старое"},
    {"Вечный", "Вечная", "Вечное"},
    {"Большой", "Большая", "Большое"},
    {"Маленький", "Маленькая", "Маленькое"},
    {"Далёкий", "Далёкая", "Далёкое"},
    {"Зелёный", "Зелёная", "Зелёное"},
    {"Летний", "Летняя", "Летнее"},
    {"Осенний", "Осенняя", "Осеннее"},
    {"Зимний", "Зимняя", "Зимнее"},
    {"Ночной", "Ночная", "Ночное"},
    {"Северный", "Северная", "Северное"},
    {"Морской", "Морская", "Морское"},
    {"Опасный", "Опасная", "Опасное"},
    {"Невидимый", "Невидимая", "Невидимое"},
    {"Забытый", "Забытая", "Забытое"},
    {"Стальной", "Стальная", "Стальное"},
    {"Дикий", "Дикая", "Дикое"},
    {"Безумный", "Безумная", "Безумное"},
    {"Чёрный", "Чёрная", "Чёрное"},
    {"Счастливый", "Счастливая", "Счастливое"},
    {"Одинокий", "Одинокая", "Одинокое"},
    {"Огненный", "Огненная", "Огненное"},
    {"Тайный", "Тайная", "Тайное"},
    {"Звёздный", "Звёздная", "Звёздное"},
    {"Горячий", "Горячая", "Горячее"},
};

// A noun with the column of RuAdjectives that agrees with it: "ночь" has 1, so the row of "Тёмный"
// gives "Тёмная ночь".
struct Noun {
    const char *word;
    // 0 masculine, 1 feminine, 2 neuter; any other value would read outside the adjective's row.
    int gender; // index into RuAdjectives
};

// Lower case, since an adjective always comes before them in a title.
const Noun RuNouns[] = {
    {"герой", 0},       {"город", 0},    {"остров", 0},      {"путь", 0},     {"берег", 0},   {"ветер", 0},
    {"дом", 0},         {"сон", 0},      {"рейс", 0},        {"код", 0},      {"след", 0},    {"поезд", 0},
    {"шторм", 0},       {"закат", 0},    {"рассвет", 0},     {"горизонт", 0}, {"капитан", 0}, {"воин", 0},
    {"призрак", 0},     {"мир", 0},      {"брат", 0},        {"век", 0},      {"лес", 0},     {"звонок", 0},
    {"свидетель", 0},   {"экипаж", 0},   {"ночь", 1},        {"река", 1},     {"звезда", 1},  {"планета", 1},
    {"тайна", 1},       {"дорога", 1},   {"граница", 1},     {"война", 1},    {"любовь", 1},  {"охота", 1},
    {"жизнь", 1},       {"пустыня", 1},  {"сделка", 1},      {"игра", 1},     {"земля", 1},   {"империя", 1},
    {"память", 1},      {"команда", 1},  {"легенда", 1},     {"миссия", 1},   {"ошибка", 1},  {"тень", 1},
    {"берёза", 1},      {"солнце", 2},   {"море", 2},        {"небо", 2},     {"сердце", 2},  {"лето", 2},
    {"королевство", 2}, {"наследие", 2}, {"путешествие", 2}, {"озеро", 2},    {"время", 2},   {"правосудие", 2},
    {"чудо", 2},        {"зеркало", 2},  {"ограбление", 2},  {"окно", 2},     {"поле", 2},
};

// Nouns that begin a title followed by a tail: "Тайна старого города".
const char *const RuLeads[] = {
    "Тайна",          "Возвращение", "Легенда",     "Тень",   "Песнь", "Хроники",  "Остров",    "Дорога", "Охота",
    "Последний день", "Сокровища",   "Голос",       "Ночь",   "Дети",  "Город",    "Война",     "Узник",  "Пленник",
    "Король",         "Дом",         "Приключения", "Любовь", "Побег", "Призраки", "Один день", "Песни",
};

// Joined with a space both to RuLeads and to an adjective and noun, so each must read well after a
// noun of any gender or number.
const char *const RuTails[] = {
    "пустыни",       "старого города",   "северных морей", "Нью-Йорка",        "Москвы",        "прошлого",
    "на краю света", "в большом городе", "для двоих",      "без границ",       "над облаками",  "до рассвета",
    "из прошлого",   "у моря",           "в космосе",      "на Диком Западе",  "за горизонтом", "в тумане",
    "с того света",  "без правил",       "в огне",         "навсегда",         "капитана Грея", "заброшенной шахты",
    "в Париже",      "на Рождество",     "с улицы Вязов",  "зелёного острова",
};

const char *const RuSingles[] = {
    "Возвращение",    "Побег",      "Изгнание",  "Одержимость", "Искупление", "Рубеж",    "Перевал", "Исход",
    "Заложник",       "Ловушка",    "Отражение", "Безмолвие",   "Метель",     "Оттепель", "Ёлки",    "Стажёр",
    "Противостояние", "Наваждение", "Горизонт",  "Прибытие",    "Разлом",     "Сёстры",   "Курьер",
};

const char *const RuSubtitles[] = {
    "Начало",          "Возвращение",
    "Перезагрузка",    "Новая угроза",
    "Последняя битва", "Месть",
    "Наследие",        "Восстание",
    "Пробуждение",     "Расплата",
    "Искупление",      "Тайна острова",
    "Другая сторона",  "Ночь перед рассветом",
    "Конец игры",      "Новые приключения",
};

// These carry their own spaces and are put between title and subtitle as they stand.
const char *const TitleSeparators[] = {": ", " — ", ". "};

// Appended directly to the title, so each begins with its own space or punctuation.
const char *const RuParts[] = {
    " 2", " 3", " — часть 2", " — часть 3", ". Часть 2", ": часть вторая", ". Фильм первый",
};

const char *const EnAdjectives[] = {
    "Last",   "Dark",     "White",    "Red",     "Long",      "Silent",    "Cold",    "Iron",    "Golden",
    "Lost",   "New",      "Old",      "Eternal", "Big",       "Little",    "Distant", "Green",   "Summer",
    "Winter", "Midnight", "Northern", "Deadly",  "Invisible", "Forgotten", "Steel",   "Wild",    "Crazy",
    "Black",  "Lucky",    "Lonely",   "Burning", "Secret",    "Hidden",    "Broken",  "Perfect",
};

const char *const EnNouns[] = {
    "Hero",    "City",    "Island",  "Road",   "Shore",   "Wind",    "House",   "Dream",   "Flight",  "Code",
    "Trail",   "Train",   "Storm",   "Sunset", "Horizon", "Captain", "Warrior", "Ghost",   "World",   "Brother",
    "Forest",  "Call",    "Witness", "Night",  "River",   "Star",    "Planet",  "Border",  "War",     "Love",
    "Hunt",    "Life",    "Desert",  "Deal",   "Game",    "Land",    "Empire",  "Memory",  "Team",    "Legend",
    "Mission", "Mistake", "Shadow",  "Sun",    "Sea",     "Sky",     "Heart",   "Kingdom", "Journey", "Lake",
    "Time",    "Justice", "Miracle", "Mirror", "Heist",   "Window",  "Field",
};

const char *const EnTails[] = {
    "of the North",
    "in the Desert",
    "of Destiny",
    "from the Past",
    "of New York",
    "at Dawn",
    "Beyond the Horizon",
    "in the Fog",
    "Without Rules",
    "on Fire",
    "Forever",
    "of Hope",
    "for Two",
    "in Paris",
    "at Christmas",
    "of the Lost Mine",
    "over the Clouds",
};

const char *const EnSubtitles[] = {
    "The Beginning", "Reloaded",   "Revenge",        "The Return", "Rise of the Machines", "The Last Battle", "Legacy",
    "Awakening",     "Redemption", "The Other Side", "Endgame",    "New Adventures",       "Director's Cut",
};

const char *const EnParts[] = {" 2", " 3", " II", " III", " Part 2", ": Chapter Two"};

// Each entry must itself fit the 100 characters filmNote() allows, because notes() takes its first
// one without measuring it.
const char *const FilmNotes[] = {
    "Два диска",
    "Режиссёрская версия",
    "Подарок от Саши",
    "Диск поцарапан",
    "Звук: русский и английский",
    "С субтитрами",
    "Переписать на новый диск",
    "Смотрели всей семьёй",
    "Не давать детям",
    "Копия с кассеты",
    "Хорошее качество",
    "Плохое качество изображения",
    "Широкий экран",
    "Есть дополнительные материалы",
    "Одноголосый перевод",
    "Дублированный перевод",
    "Вторая серия на другом диске",
    "Коллекционное издание",
    "Куплен на распродаже",
    "Любимый фильм мамы",
    "По роману Стивена Кинга",
    "Оригинальная дорожка — «5.1»",
    "Без меню",
    "Чужой диск — вернуть Олегу",
    "Расширенная версия (на 20 минут длиннее)",
};

const char *const BoxNotes[] = {
    "Полка в зале",   "Антресоль", "Сериалы",        "Детское",          "Мультфильмы",
    "Классика",       "Новинки",   "На даче",        "Боевики",          "Советское кино",
    "Документальные", "Концерты",  "Шкаф в спальне", "Ещё не разобрано", "Фильмы на английском",
};

const char *const RuMaleNames[] = {
    "Сергей", "Андрей",   "Алексей", "Дмитрий",  "Михаил",    "Николай",    "Владимир", "Александр",
    "Иван",   "Евгений",  "Олег",    "Павел",    "Юрий",      "Константин", "Виктор",   "Игорь",
    "Максим", "Фёдор",    "Леонид",  "Борис",    "Георгий",   "Григорий",   "Роман",    "Артём",
    "Пётр",   "Вячеслав", "Валерий", "Анатолий", "Станислав", "Кирилл",     "Денис",    "Семён",
};

const char *const RuFemaleNames[] = {
    "Анна",     "Елена", "Ольга",     "Татьяна", "Наталья", "Ирина",     "Мария",   "Екатерина",
    "Светлана", "Юлия",  "Людмила",   "Галина",  "Вера",    "Нина",      "Дарья",   "Ксения",
    "Алиса",    "Инна",  "Лидия",     "Любовь",  "Марина",  "Елизавета", "Варвара", "Софья",
    "Полина",   "Алёна", "Валентина", "Надежда", "Тамара",  "Римма",     "Жанна",   "Чулпан",
};

// Masculine forms; feminineSurname() makes the feminine ones.
const char *const RuSurnames[] = {
    "Бодров",      "Михалков",   "Янковский", "Смоктуновский", "Миронов",   "Никулин",  "Леонов",    "Евстигнеев",
    "Басилашвили", "Хабенский",  "Безруков",  "Машков",        "Меньшиков", "Петренко", "Гармаш",    "Домогаров",
    "Пореченков",  "Козловский", "Табаков",   "Ефремов",       "Ульянов",   "Тихонов",  "Абдулов",   "Збруев",
    "Караченцов",  "Боярский",   "Яковлев",   "Соловьёв",      "Кузнецов",  "Попов",    "Васильев",  "Новиков",
    "Морозов",     "Волков",     "Лебедев",   "Семёнов",       "Егоров",    "Павлов",   "Степанов",  "Николаев",
    "Орлов",       "Андреев",    "Макаров",   "Захаров",       "Зайцев",    "Борисов",  "Романов",   "Воробьёв",
    "Фролов",      "Белов",      "Гусев",     "Киселёв",       "Ильин",     "Титов",    "Кудрявцев", "Баранов",
    "Шевчук",      "Гуськов",    "Жаров",     "Высоцкий",      "Даль",      "Крючков",  "Рыбников",  "Стриженов",
};

const char *const ForeignMaleNames[] = {
    "Джон", "Роберт",   "Майкл",   "Том",    "Брэд",     "Джордж", "Киану", "Леонардо", "Мэтт",   "Джонни", "Харрисон",
    "Брюс", "Кевин",    "Уилл",    "Джеймс", "Ричард",   "Питер",  "Хью",   "Эдвард",   "Шон",    "Жан",    "Пьер",
    "Ален", "Марчелло", "Антонио", "Жерар",  "Кристиан", "Дэниел", "Райан", "Морган",   "Энтони", "Гэри",
};

const char *const ForeignFemaleNames[] = {
    "Мэрил",   "Джулия", "Николь",   "Анджелина", "Кейт",    "Скарлетт",  "Натали", "Одри",
    "Мэрилин", "Софи",   "Моника",   "Шэрон",     "Сандра",  "Джессика",  "Эмма",   "Хелен",
    "Джоди",   "Ума",    "Пенелопа", "Катрин",    "Изабель", "Джулианна", "Кира",   "Милла",
    "Вайнона", "Мишель", "Сальма",   "Ева",       "Холли",   "Рене",      "Дайан",  "Грета",
};

const char *const ForeignSurnames[] = {
    "Ривз",    "Питт",       "Круз",    "Депп",     "Дикаприо",  "Форд",     "Уиллис",    "Смит",
    "Деймон",  "Клуни",      "Кидман",  "Робертс",  "Джоли",     "Уинслет",  "Йоханссон", "Портман",
    "Хепберн", "Стрип",      "Хэнкс",   "Николсон", "Пачино",    "Де Ниро",  "Фримен",    "Костнер",
    "Гибсон",  "Бейл",       "Крейг",   "Джекман",  "Нортон",    "Хопкинс",  "Андерсон",  "Уилсон",
    "Тейлор",  "Браун",      "Миллер",  "Дэвис",    "Мур",       "Харрис",   "Кларк",     "Льюис",
    "Уокер",   "Холл",       "Янг",     "Кинг",     "Райт",      "Грин",     "Бейкер",    "Адамс",
    "Нельсон", "Картер",     "Митчелл", "Делон",    "Бельмондо", "Депардьё", "Рено",      "Моро",
    "Бинош",   "Мастроянни", "Лорен",   "О’Коннор", "Гослинг",   "Маккензи", "Ла Бёф",    "Стоун",
};

// Lower case; the first word is capitalised when the name is made.
const char *const Genres[] = {
    "драма",       "комедия",    "фантастика",     "боевик",  "триллер", "ужасы",   "мелодрама",       "детектив",
    "приключения", "мультфильм", "документальный", "вестерн", "мюзикл",  "военный", "исторический",    "биография",
    "семейный",    "криминал",   "фэнтези",        "аниме",   "спорт",   "сериал",  "короткометражка", "нуар",
    "катастрофа",  "мистика",    "концерт",        "детский", "пародия", "артхаус",
};

const char *const Streets[] = {
    "Ленина",     "Гагарина",   "Пушкина",       "Садовая",      "Мира",      "Советская",  "Лесная", "Школьная",
    "Набережная", "Молодёжная", "Центральная",   "Новая",        "Зелёная",   "Строителей", "Победы", "Кирова",
    "Чехова",     "Лермонтова", "Комсомольская", "Первомайская", "Берёзовая", "Заречная",
};

const char *const PersonNotes[] = {
    "соседи",          "с работы", "родственники",       "из класса сына",    "отдаёт вовремя",
    "звонить вечером", "с дачи",   "из нашего подъезда", "не давать новинки", "вечно теряет коробки",
};

// ---- Text helpers ----

// Characters, not bytes: the schema's length checks count characters.
std::size_t chars(const std::string &text)
{
    // In UTF-8 every byte of a character after its first has the form 10xxxxxx. Counting the bytes
    // that do not gives the characters: "Тень" is 8 bytes but 4 characters.
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Goes through QString because a Cyrillic letter takes two bytes in UTF-8, which a bytewise
// toupper would not convert. Empty text stays empty.
std::string capitalised(const std::string &text)
{
    QString word = QString::fromUtf8(text);
    if (!word.isEmpty())
        word[0] = word[0].toUpper();
    return word.toUtf8().toStdString();
}

// Pads with zeros to the width but never cuts: number(7, 3) is "007" and number(1000, 3) is
// "1000". The buffer holds any int, as long as the width stays below 16.
std::string number(int value, int width = 0)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

// Works on bytes, which is sound here because the endings compared are whole UTF-8 characters.
// Meant for the Russian surnames only; the foreign ones are used unchanged for women too.
std::string feminineSurname(const std::string &surname)
{
    const auto endsWith = [&surname](const std::string &end) {
        return surname.size() >= end.size() && surname.compare(surname.size() - end.size(), end.size(), end) == 0;
    };
    // The ending is replaced, not extended: "Янковский" becomes "Янковская". Its length is taken
    // from the string because the two letters are four bytes.
    if (endsWith("ий"))
        return surname.substr(0, surname.size() - std::string("ий").size()) + "ая";
    // These keep their ending and add a letter: "Бодров" gives "Бодрова", "Ильин" gives "Ильина".
    for (const char *end : {"ов", "ев", "ёв", "ин", "ын"})
        if (endsWith(end))
            return surname + "а";
    return surname; // Петренко, Гармаш, Басилашвили do not change
}

// Draws until the title fits, so each part of it stays whole.
std::string russianTitle(Random &r)
{
    for (;;) {
        std::string title;
        // Of eight shapes one is a single word, two are a lead with a tail, and five are an
        // adjective with a noun.
        const quint32 shape = r.below(8);
        if (shape == 0) {
            title = r.pick(RuSingles);
        } else if (shape <= 2) {
            title = r.pick(RuLeads);
            title += std::string(" ") + r.pick(RuTails);
        } else {
            // The noun is drawn first because its gender chooses the form of the adjective.
            const Noun &noun = r.pick(RuNouns);
            title = std::string(r.pick(RuAdjectives)[noun.gender]) + ' ' + noun.word;
            if (r.percent(20))
                title += std::string(" ") + r.pick(RuTails);
        }
        // The second chance is drawn only when the first fails, so about 7 titles in 100 get a
        // part number, not 8. No title gets both endings.
        if (r.percent(12))
            title += std::string(r.pick(TitleSeparators)) + r.pick(RuSubtitles);
        else if (r.percent(8))
            title += r.pick(RuParts);
        // Both bounds are allowed. "Ёлки" has 4 characters and is thrown away when it stands
        // alone, while "Ёлки 2" has 6 and passes. A rejected title starts again from a new shape
        // and uses up further draws.
        const std::size_t length = chars(title);
        if (length >= 5 && length <= 60)
            return title;
    }
}

std::string englishTitle(Random &r)
{
    for (;;) {
        std::string title;
        // A quarter are a noun with a tail, a quarter an adjective with a noun, and half the
        // latter with "The " in front, such as "The Last Hero".
        const quint32 shape = r.below(4);
        if (shape == 0) {
            title = r.pick(EnNouns);
            title += std::string(" ") + r.pick(EnTails);
        } else {
            title = std::string(shape == 1 ? "" : "The ") + r.pick(EnAdjectives);
            title += std::string(" ") + r.pick(EnNouns);
        }
        if (r.percent(12))
            title += std::string(": ") + r.pick(EnSubtitles);
        else if (r.percent(8))
            title += r.pick(EnParts);
        // With the present lists every title passes at once: the longest, such as "Captain Beyond
        // the Horizon: Rise of the Machines", has 48 characters. The check starts to matter when
        // longer words are added.
        const std::size_t length = chars(title);
        if (length >= 5 && length <= 60)
            return title;
    }
}

// One or more notes, as many as fit the limit.
std::optional<std::string> notes(Random &r, const char *const *list, std::size_t count, std::size_t limit)
{
    // count must not be zero, as the first entry is read whatever the draw.
    std::string text = list[r.below(quint32(count))];
    while (r.percent(30)) {
        const std::string more = list[r.below(quint32(count))];
        // The 2 is for the ". " between notes. A note already contained in the text, or one too
        // long, ends the whole note instead of being drawn again, so the loop cannot get stuck on
        // a short list.
        if (text.find(more) != std::string::npos || chars(text) + 2 + chars(more) > limit)
            break;
        text += ". " + more;
    }
    return text;
}

std::optional<std::string> filmNote(Random &r)
{
    // Gives the column each kind of content: one film in six has NULL, one in six an empty string,
    // one in twelve a year of release, and the rest, seven in twelve, notes from the list.
    switch (r.below(6)) {
    case 0:
        return std::nullopt;
    case 1:
        return std::string();
    case 2:
        if (r.percent(50))
            return "Год выпуска: " + number(r.between(1950, 2024));
        // The other half of this case falls through to the ordinary notes below.
        break;
    }
    return notes(r, FilmNotes, std::size(FilmNotes), 100);
}

// Every style carries the box's own number, so no two boxes share a name.
std::string boxNumber(Random &r, int box)
{
    switch (r.below(4)) {
    case 0:
        // A letter for each thousand boxes: box 1 is "A-001", box 1000 is "A-1000" and box 1001 is
        // "B-001". The letter and number together give back the box, which keeps the names
        // distinct. Letters last up to box 26000.
        return std::string(1, char('A' + (box - 1) / 1000)) + '-' + number((box - 1) % 1000 + 1, 3);
    case 1:
        return "Коробка " + number(box);
    case 2:
        return "Диски №" + number(box);
    default:
        return "К-" + number(box, 4);
    }
}

std::vector<std::string> actorNames(Random &r)
{
    // Every pairing of first name and surname, shuffled, so the names are distinct.
    std::vector<std::string> all;
    for (const char *surname : RuSurnames) {
        for (const char *name : RuMaleNames)
            all.push_back(std::string(name) + ' ' + surname);
        for (const char *name : RuFemaleNames)
            all.push_back(std::string(name) + ' ' + feminineSurname(surname));
    }
    for (const char *surname : ForeignSurnames) {
        for (const char *name : ForeignMaleNames)
            all.push_back(std::string(name) + ' ' + surname);
        for (const char *name : ForeignFemaleNames)
            all.push_back(std::string(name) + ' ' + surname);
    }
    // Shuffles only the first 5000 places, each swapped with itself or a later one, which is
    // enough for a fair choice without repeats. The range all.size() - i stays above zero as long
    // as there are more pairings than actors.
    for (std::size_t i = 0; i < std::size_t(Actors); ++i)
        std::swap(all[i], all[i + r.below(quint32(all.size() - i))]);
    all.resize(Actors);
    return all;
}

std::vector<std::string> categoryNames(Random &r)
{
    // The plain genres first, then pairs of them such as "Комедия, мелодрама".
    std::vector<std::string> names;
    for (const char *genre : Genres)
        names.push_back(capitalised(genre));
    // The 30 single genres leave 70 names to be made as pairs. The order within a pair counts, so
    // "Драма, комедия" and "Комедия, драма" may both appear; a genre paired with itself, or a pair
    // already there, is drawn again.
    while (names.size() < std::size_t(Categories)) {
        const quint32 first = r.below(std::size(Genres));
        const quint32 second = r.below(std::size(Genres));
        const std::string name = capitalised(Genres[first]) + ", " + Genres[second];
        if (first != second && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    names.resize(Categories);
    return names;
}

// Film and linked key pairs (film << 32 | other), each pair once, in film
// order like a catalogue filled in film by film.
std::vector<quint64> links(Random &r, int films, int others, std::size_t count)
{
    // count must not exceed films * others, the number of different pairs there are, or the loop
    // would never end.
    std::vector<quint64> pairs;
    if (films == 0)
        return pairs;
    pairs.reserve(count);
    // Each round tops the list up to count, sorts it and drops the repeats; what was dropped is
    // drawn anew in the next round. If 4 pairs are wanted and two of the first 4 are equal, 3
    // remain and the second round draws one more.
    while (pairs.size() < count) {
        while (pairs.size() < count) {
            const quint64 film = quint64(r.between(1, films));
            // With the film in the upper half, plain number order sorts by film first and then by
            // the other key. Film 3 with key 7 is 12884901895.
            pairs.push_back(film << 32 | quint64(r.between(1, others)));
        }
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    }
    return pairs;
}

// ---- SQLite ----

struct CloseDatabase {
    // The v2 form accepts a null handle and, if statements are still open while an exception
    // unwinds, puts off the real closing until they are finalised.
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

// Call it straight after the SQLite call it judges, since the message is that of the connection's
// most recent failure. With no connection the text comes from the code alone.
void check(sqlite3 *db, int rc, int expected = SQLITE_OK)
{
    if (rc != expected)
        throw std::runtime_error(std::string("SQLite: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

void exec(sqlite3 *db, const std::string &sql)
{
    check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
}

// Name and CREATE statement of every index the schema made.
std::vector<std::pair<std::string, std::string>> indexStatements(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    // Indexes SQLite makes itself for UNIQUE and PRIMARY KEY have a null sql; they cannot be
    // dropped, so they are left out here and stay in place during the inserts.
    check(db, sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1,
                                 &statement, nullptr));
    std::vector<std::pair<std::string, std::string>> indexes;
    int rc;
    // The text belongs to SQLite and is valid only until the next step, so it is copied into
    // strings at once.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        indexes.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)),
                             reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)));
    // Finalised before the check, so that a failed read throws without leaving the statement open.
    sqlite3_finalize(statement);
    check(db, rc, SQLITE_DONE);
    return indexes;
}

// One INSERT prepared once and run for many rows, which spares parsing the SQL each time. It
// borrows the connection and must be gone before write() closes it.
class Insert {
public:
    Insert(sqlite3 *db, const char *sql) : m_db(db)
    {
        check(db, sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr));
    }
    ~Insert() { sqlite3_finalize(m_statement); }
    // A copy would finalise the same statement twice.
    Insert(const Insert &) = delete;
    Insert &operator=(const Insert &) = delete;

    // Binds the values to the question marks from left to right; the comma fold guarantees that
    // order, so column counts 1, 2, 3 in step. Pass exactly one value for each mark: with one too
    // few, the mark would keep the value of the row before, because a reset does not clear
    // bindings.
    template <typename... Values>
    void row(const Values &...values)
    {
        int column = 0;
        (bind(++column, values), ...);
        // An INSERT returns no rows, so a good step ends in SQLITE_DONE, not SQLITE_OK.
        check(m_db, sqlite3_step(m_statement), SQLITE_DONE);
        check(m_db, sqlite3_reset(m_statement));
    }

private:
    void bind(int column, int value) { check(m_db, sqlite3_bind_int64(m_statement, column, value)); }
    void bind(int column, double value) { check(m_db, sqlite3_bind_double(m_statement, column, value)); }
    void bind(int column, const std::string &value)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so temporaries may be passed. An empty
        // string is stored as empty text, not as NULL.
        check(m_db, sqlite3_bind_text(m_statement, column, value.data(), int(value.size()), SQLITE_TRANSIENT));
    }
    // An empty optional becomes NULL; one holding a value goes on to the overload for its type.
    template <typename T>
    void bind(int column, const std::optional<T> &value)
    {
        if (value)
            bind(column, *value);
        else
            check(m_db, sqlite3_bind_null(m_statement, column));
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
};

void write(const QByteArray &fileName, int films, quint32 seed)
{
    Random r(seed);
    sqlite3 *raw = nullptr;
    const int opened = sqlite3_open_v2(fileName.constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Takes the handle before the result is checked, because SQLite usually gives one even when
    // opening fails, and that must be closed too.
    Database db(raw);
    check(raw, opened);

    // The file is new and is thrown away on failure, so nothing need be synced
    // on the way; a larger cache keeps the indexes in memory while they grow.
    exec(raw, "PRAGMA synchronous=OFF; PRAGMA cache_size=-262144;");
    // The transaction opened here stays open until the COMMIT near the end, so the schema, all
    // rows and the indexes are written as one.
    exec(raw, std::string("BEGIN;\n") + SchemaSqlText);
    // Indexes are built faster in one go at the end than row by row, so the
    // schema's own index statements are set aside and run again afterwards.
    const std::vector<std::pair<std::string, std::string>> indexes = indexStatements(raw);
    for (const auto &[name, sql] : indexes)
        exec(raw, "DROP INDEX \"" + name + '"');
    {
        // The block around the inserts ends the life of every prepared statement before the
        // indexes are built and the file is closed; sqlite3_close refuses a connection that still
        // has statements.
        Insert film(raw, "INSERT INTO Film (IndFilm, NameR, NameE, Prim, toBox, toDir, STime) VALUES (?,?,?,?,?,?,?)");
        for (int key = 1; key <= films; ++key) {
            const std::string nameR = russianTitle(r);
            const std::string nameE = englishTitle(r);
            const std::optional<std::string> prim = filmNote(r);
            // Two films in a hundred get 0, which matches no box, as box keys start at 1.
            const int box = r.percent(2) ? 0 : r.between(1, Boxes);
            std::optional<double> time;
            // One film in twenty keeps a NULL running time. The minutes are a fraction of a day of
            // 1440: a film of 90 minutes is stored as 37864.0625.
            if (!r.percent(5))
                time = RunningTimeDay + r.between(70, 200) / 1440.0;
            film.row(key, nameR, nameE, prim, box, 0, time);
        }

        Insert box(raw, "INSERT INTO Box (IndBox, Nomer, Prim) VALUES (?,?,?)");
        for (int key = 1; key <= Boxes; ++key) {
            const std::string nomer = boxNumber(r, key);
            // A box without a note gets empty text, never NULL, unlike the films, which have both.
            box.row(key, nomer, r.percent(40) ? std::string() : std::string(r.pick(BoxNotes)));
        }

        Insert actor(raw, "INSERT INTO Actor (IndAct, Name) VALUES (?,?)");
        const std::vector<std::string> actors = actorNames(r);
        // Keys start at 1 and the vector at 0. The names are already shuffled, so the keys follow
        // no alphabetical order.
        for (int key = 1; key <= Actors; ++key)
            actor.row(key, actors[key - 1]);

        Insert category(raw, "INSERT INTO Category (IndCat, Name) VALUES (?,?)");
        const std::vector<std::string> categories = categoryNames(r);
        for (int key = 1; key <= Categories; ++key)
            category.row(key, categories[key - 1]);

        Insert person(raw, "INSERT INTO Lica (IndLic, Name, Adr, Tel, Prim) VALUES (?,?,?,?,?)");
        for (int key = 1; key <= People; ++key) {
            // Drawn once and used twice, so surname and first name agree. Nothing keeps two people
            // from having the same name.
            const bool female = r.percent(50);
            const std::string surname = r.pick(RuSurnames);
            const std::string name = (female ? feminineSurname(surname) : surname) + ' '
                                     + (female ? r.pick(RuFemaleNames) : r.pick(RuMaleNames));
            std::string address = std::string("ул. ") + r.pick(Streets);
            address += ", д. " + number(r.between(1, 150));
            if (r.percent(70))
                address += ", кв. " + number(r.between(1, 300));
            // Seven digits such as "345-07-12"; the width of 2 keeps the leading zero.
            std::string phone = number(r.between(100, 999));
            phone += '-' + number(r.between(0, 99), 2);
            phone += '-' + number(r.between(0, 99), 2);
            // Four in ten become mobile numbers: a drawn 5 turns the example above into
            // "8-905-345-07-12".
            if (r.percent(40))
                phone = "8-9" + number(r.between(0, 99), 2) + '-' + phone;
            std::optional<std::string> prim;
            if (r.percent(50))
                prim = r.pick(PersonNotes);
            person.row(key, name, address, phone, prim);
        }

        Insert actorLink(raw, "INSERT INTO ListAct (IndLAct, toFilm, toAct) VALUES (?,?,?)");
        int key = 0;
        // Two links a film on average, but spread at random, so some films have more and some
        // none. The pair is split again into its upper half, the film, and its lower half, the
        // actor.
        for (const quint64 pair : links(r, films, Actors, 2 * std::size_t(films)))
            actorLink.row(++key, int(pair >> 32), int(pair & 0xFFFFFFFF));

        Insert categoryLink(raw, "INSERT INTO ListCat (IndLCat, toFilm, toCat) VALUES (?,?,?)");
        key = 0;
        // One category a film on average, with the row keys counted from 1 again for this table.
        for (const quint64 pair : links(r, films, Categories, std::size_t(films)))
            categoryLink.row(++key, int(pair >> 32), int(pair & 0xFFFFFFFF));

        // Lendings in date order, as they would have been entered; the open ones
        // are picked at random so that exactly the asked number stays open.
        std::vector<std::tuple<int, int, int>> lendings(std::size_t(films / 2)); // day, film, person
        // The structured binding is by reference, so the assignments fill the vector itself. With
        // fewer than two films it is empty and no film key is drawn.
        for (auto &[day, film, person] : lendings) {
            day = r.between(FirstLendingDay, LastLendingDay);
            film = r.between(1, films);
            person = r.between(1, People);
        }
        // Tuples compare by day first, then by film and person, and the row keys given below
        // follow this order.
        std::sort(lendings.begin(), lendings.end());
        Insert lending(raw, "INSERT INTO Dvij (IndDvij, toFilm, toLic, Data, Vozvr) VALUES (?,?,?,?,?)");
        // A tenth of the lendings: 100,000 films give 50,000 lendings, of which 5,000 stay open.
        std::size_t open = std::size_t(films / 20);
        for (std::size_t i = 0; i < lendings.size(); ++i) {
            const auto [day, film, person] = lendings[i];
            std::optional<double> returned;
            // The chance is the open ones still to place over the rows still to come. With 20
            // lendings and 2 open, the first is chosen if below(20) gives 0 or 1. Once as many
            // rows remain as are needed, each is taken; once none are needed, none is.
            if (r.below(quint32(lendings.size() - i)) < open)
                --open;
            else
                returned = double(day + r.between(1, 60));
            lending.row(int(i + 1), film, person, double(day), returned);
        }
    }
    // Runs the saved statements unchanged, still inside the transaction.
    for (const auto &[name, sql] : indexes)
        exec(raw, sql);
    // The order matters: SQLite cannot switch to WAL inside a transaction. The mode is stored in
    // the file, so later connections find it set.
    exec(raw, "COMMIT; PRAGMA journal_mode=WAL;");
    // Closed strictly here, not by the deleter, so that an error is reported before the file is
    // moved. Closing the last connection also folds the log into the main file, which leaves one
    // file to rename. After success check() does not touch the freed handle.
    check(raw, sqlite3_close(db.release()));
}

// Removes a database with the side files SQLite keeps next to it. Results are ignored, since most
// of these files are usually absent.
void removeFiles(const QString &fileName)
{
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s, u"-journal"_s})
        QFile::remove(fileName + suffix);
}

} // namespace

void GenerateCatalogue(const QString &path, int films, quint32 seed)
{
    // Built under another name and moved into place whole, like the program
    // does, so a failure never leaves a half-made catalogue behind.
    const QString building = path + u".new"_s;
    // Leftovers of an interrupted run would otherwise be opened as an existing database, and
    // creating the schema in it would clash.
    removeFiles(building);
    try {
        // A negative count is treated as zero, which still gives a valid catalogue with its
        // reference tables filled but no films, links or lendings.
        write(QFile::encodeName(building), std::max(films, 0), seed);
    } catch (...) {
        // By now unwinding has closed the connection, so the files are no longer in use when they
        // are removed.
        removeFiles(building);
        throw;
    }
    // A log left beside an old catalogue would be applied to the new file.
    removeFiles(path);
    // QFile::rename does not overwrite, so the old catalogue has to be gone before this call.
    if (!QFile::rename(building, path)) {
        removeFiles(building);
        throw std::runtime_error("cannot rename " + QFile::encodeName(building).toStdString() + " to "
                                 + QFile::encodeName(path).toStdString());
    }
}
