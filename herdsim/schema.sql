-- The stand-in herd database (SQLite).
--
-- The first five tables carry the columns that the link reads and writes; every other table and
-- every column marked "stand-in" is the stand-in's own, kept so that its ISO application can
-- answer herd and national requests. Date-times are text "YYYY-MM-DD HH:MM:SS"; a duration is a
-- time of day on the zero date, "1899-12-30 HH:MM:SS". Dates without a time carry 00:00:00.

-- One row per animal the herd has or had.
CREATE TABLE IF NOT EXISTS Animal_Data (
    SysAnimalGUID        INTEGER PRIMARY KEY,   -- internal identity
    AnimalGUID           TEXT UNIQUE,           -- official identity, e.g. "SE-123456-0001"; NULL while it has none
    AnimalNumber         INTEGER NOT NULL,      -- the herd's animal number
    CullDate             TEXT,                  -- date-time of culling, NULL while in the herd
    AnimalName           TEXT,                  -- stand-in: name (herd DD 351150)
    Sex                  INTEGER NOT NULL DEFAULT 1, -- stand-in: 0 male, 1 female (herd DD 303926)
    BirthDate            TEXT,                  -- stand-in: herd DD 300033
    BreedCode            INTEGER,               -- stand-in: herd DD 303923
    DamGUID              TEXT,                  -- stand-in: official identity of the dam (herd DD 303924)
    GroupNo              INTEGER,               -- stand-in: herd group (herd DD 300003)
    LactationNo          INTEGER NOT NULL DEFAULT 0, -- stand-in: herd DD 300036
    LastCalvingDate      TEXT,                  -- stand-in: herd DD 300035
    LastInseminationDate TEXT,                  -- stand-in: herd DD 300357
    InseminationCount    INTEGER,               -- stand-in: herd DD 300037
    PregnancyCode        INTEGER,               -- stand-in: herd DD 303911
    PregnancyCheckDate   TEXT,                  -- stand-in: herd DD 351141
    PregnancyResult      INTEGER,               -- stand-in: herd DD 351142
    DryOffDate           TEXT,                  -- stand-in: herd DD 300194
    CalfUseCode          INTEGER                -- stand-in: purpose or fate of the animal as a calf
);
CREATE INDEX IF NOT EXISTS Animal_Data_Number ON Animal_Data (AnimalNumber);

-- One row per milking.
CREATE TABLE IF NOT EXISTS Milk_Data_Ex (
    SysMilkGUID   INTEGER PRIMARY KEY,          -- stand-in: row identity
    SysAnimalGUID INTEGER NOT NULL,
    SysDeviceGUID INTEGER,                      -- the milking device (Device_Data)
    BeginTime     TEXT NOT NULL,                -- when the milking began
    MilkDuration  TEXT,                         -- "1899-12-30 HH:MM:SS"
    TotalYield    REAL,                         -- kg
    SampleTube    INTEGER NOT NULL DEFAULT 0,   -- sample tube position, 0 for none
    MilkStatus    INTEGER NOT NULL DEFAULT 0    -- bits 4 to 7 (mask 0xF0) flag a disturbed milking
);
CREATE INDEX IF NOT EXISTS Milk_Data_Ex_Animal ON Milk_Data_Ex (SysAnimalGUID, BeginTime);
-- The milkings of a time range in time order, with every column the milking statements read, as a
-- herd database clustered on the milking time gives them.
CREATE INDEX IF NOT EXISTS Milk_Data_Ex_Time
    ON Milk_Data_Ex (BeginTime, SysAnimalGUID, SysDeviceGUID, MilkDuration, TotalYield, SampleTube, MilkStatus);
-- Each animal's milkings day by day, for the day totals of the seven-day averages (a computed
-- day column's index on the real database).
CREATE INDEX IF NOT EXISTS Milk_Data_Ex_Day ON Milk_Data_Ex (SysAnimalGUID, substr(BeginTime, 1, 10), BeginTime, TotalYield);

-- Integer properties of objects (devices): "MuNo", "XRows", "YRows".
CREATE TABLE IF NOT EXISTS Property_Definition (
    SysPropertyGUID INTEGER PRIMARY KEY,
    PropertyName    TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS Property_Values (
    SysObjectGUID   INTEGER NOT NULL,
    SysPropertyGUID INTEGER NOT NULL,
    ValINT          INTEGER,
    PRIMARY KEY (SysObjectGUID, SysPropertyGUID)
);

-- The herd system's lookup lists. ItemCode is text: the link compares it with quoted codes.
CREATE TABLE IF NOT EXISTS Text_Lookup (
    CollectionID INTEGER NOT NULL,
    ItemCode     TEXT NOT NULL,
    ItemName     TEXT NOT NULL,
    ItemOrder    INTEGER NOT NULL DEFAULT 0,    -- -1 hides the entry, 0 shows it
    ItemKind     INTEGER NOT NULL DEFAULT 0,    -- stand-in: group 6, 7 or 8 of collection 75, else 0
    PRIMARY KEY (CollectionID, ItemCode, ItemKind)
);

-- Stand-in: the milking devices.
CREATE TABLE IF NOT EXISTS Device_Data (
    SysDeviceGUID INTEGER PRIMARY KEY,
    DeviceName    TEXT NOT NULL
);

-- Stand-in: calvings, one row per calving with up to two calves (herd DDs 300339/300340,
-- 300342/300343, 351135/351136, 351139/351140; national event 055036).
CREATE TABLE IF NOT EXISTS Calving_Data (
    SysCalvingGUID INTEGER PRIMARY KEY,
    SysAnimalGUID  INTEGER NOT NULL,            -- the dam
    CalvingDate    TEXT NOT NULL,
    LactationNo    INTEGER NOT NULL,            -- the lactation this calving began
    Calf1Number    INTEGER,                     -- NULL for a calf born dead
    Calf1Sex       INTEGER,                     -- 1 male, 2 female
    Calf1Ease      INTEGER,                     -- course of the calving (national table 050052)
    Calf1Use       INTEGER,                     -- purpose or fate (national table 050322)
    Calf2Number    INTEGER,                     -- second calf of twins, else all four NULL
    Calf2Sex       INTEGER,
    Calf2Ease      INTEGER,
    Calf2Use       INTEGER
);
CREATE INDEX IF NOT EXISTS Calving_Data_Animal ON Calving_Data (SysAnimalGUID, CalvingDate);

-- Stand-in: inseminations (national event 055031).
CREATE TABLE IF NOT EXISTS Insemination_Data (
    SysInseminationGUID INTEGER PRIMARY KEY,
    SysAnimalGUID       INTEGER NOT NULL,
    InseminationDate    TEXT NOT NULL,
    HeatStrength        INTEGER,                -- national table 050308
    BullID              TEXT                    -- official identity of the bull
);
CREATE INDEX IF NOT EXISTS Insemination_Data_Animal ON Insemination_Data (SysAnimalGUID, InseminationDate);

-- Stand-in: the herd's event log (herd event 303085). EventType 1 to 8 says which national
-- event a line feeds: 1 arrival, 2, 3, 4 and 5 other registered events, 6, 7 and 8 culling.
CREATE TABLE IF NOT EXISTS Herd_Event (
    SysEventGUID  INTEGER PRIMARY KEY,
    SysAnimalGUID INTEGER NOT NULL,
    EventType     INTEGER NOT NULL,             -- herd DD 355072
    EventDate     TEXT NOT NULL,                -- herd DDs 355071 (date), 355079, 355089 (time)
    CullCode1     INTEGER,                      -- herd DD 355073
    CullCode2     INTEGER,                      -- herd DD 355080
    EventText     TEXT                          -- herd DD 355074
);
CREATE INDEX IF NOT EXISTS Herd_Event_Date ON Herd_Event (EventDate);

-- Stand-in: data lines of received data files that no other table takes, kept as they came.
CREATE TABLE IF NOT EXISTS Received_Data (
    SysReceivedGUID INTEGER PRIMARY KEY,
    ReceivedAt      TEXT NOT NULL,
    EventNo         TEXT NOT NULL,
    LineKey         TEXT,
    LineValues      TEXT                        -- "DD=value" pairs joined by ";"
);
