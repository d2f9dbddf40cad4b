/* A scriptable SANE backend for tests: its devices, their strings, options, frames, sample depth,
   feeder pages and failures come from the profile file named by FAKESCAN_PROFILE, read again at
   every device listing while no device is open (so a test replugs a device by rewriting the
   file). Loaded through a private SANE_CONFIG_DIR whose dll.conf lists "fakescan", with this
   library's folder in LD_LIBRARY_PATH. Every device delivers the picture of fake_picture.h, or
   pages read from picture files.

   Profile lines are fields separated by '|'; '#' starts a comment line. A device line starts a
   device; the lines after it describe it:

     device|<name>|<vendor>|<model>|<type>
     string|<option>|<default>|<choice>;<choice>;...
     int|<option>|<unit>|<default>|list|<value>;<value>;...      (also: range|<min>;<max>;<step>)
     fixed|<option>|<unit>|<default>|range|<min>;<max>;<step>    (also: list|...)
     bool|<option>|<default>
     picture|<mode value or *>|gray|rgb|three-pass-<order>|<depth or the option holding it>
     feeder|<option>|<value>;<value>;...     the values that feed pages from a tray
     pages|<n>                               pages in the tray (default 3)
     unknown-height                          lines is -1 until the frame ends
     padding|<bytes>                         unused bytes at the end of every line
     chunk|<bytes>                           the most one sane_read hands out
     start|<page>|<STATUS>                   the start of that page fails once
     read|<page>|<row>|<STATUS>              the read of that page fails once at that row
     sensor|<option>|bool|<file>|<latched or level>       a read-only option (a button), whose
     sensor|<option>|int|<file>|<latched or level>        value a test writes to <file> ("1",
     sensor|<option>|string|<file>|<latched or level>|<idle>  "yes", or the string); without the
                                             file it reads as idle (no, 0, <idle>). A latched
                                             one keeps a press until it is read, which removes
                                             the file; a level one reads as the file says.
     busy|<file>                             sane_open answers DEVICE_BUSY while <file> exists
                                             (another program holds the device)
     gate|<file>                             sane_read waits while <file> exists, at most 60 s
                                             (a scan a test holds under way)
     pages-from|<file>|<dpi>                 each page shows a binary PGM or PPM file made at
                                             <dpi> instead of the picture: the scan area's part
                                             of it at the resolution set (nearest pixel), white
                                             beyond it; %d in <file> is the page's number since
                                             the device was opened (1, 2, ...), so that a feeder
                                             brings different pages
     start-delay|<milliseconds>              each page takes this long to start, as a device's
                                             feed and lamp do (a pace of pages)

   Units: none, pixel, bit, mm, dpi, percent. Geometry comes from tl-x, tl-y, br-x, br-y with
   resolution (or x-resolution and y-resolution). */

#include <sane/sane.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "fake_picture.h"

/* The tables have fixed sizes, so the pointers into them that SANE callers receive stay valid
   while a profile is loaded. MAX_OPTIONS includes option 0, which leaves 23 for the profile. */
#define MAX_DEVICES 4
#define MAX_OPTIONS 24
#define MAX_CHOICES 16
#define MAX_PICTURES 8
#define MAX_EVENTS 8
#define TEXT 128
#define PATH 512

/* The descriptor points at the name, choices, words and range of this same struct, so an option
   must be filled in place: a copy's descriptor would still point into the original. Numbers and
   switches live in `word`, strings in `text`, which for a string sensor holds the idle value. */
struct fake_option {
    SANE_Option_Descriptor descriptor;
    char name[TEXT];
    SANE_Word word;
    char text[TEXT];
    char choice_text[MAX_CHOICES][TEXT];
    /* One longer than the number of choices, so that a full list still ends in the NULL that SANE
       string lists need and that set_value stops at. */
    SANE_String_Const choices[MAX_CHOICES + 1];
    /* Slot 0 holds the number of values, as SANE word lists require: "75;150;300" becomes 3, 75,
       150, 300. */
    SANE_Word words[MAX_CHOICES + 1];
    SANE_Range range;
    /* A sensor's value comes from this file. */
    char sensor_file[PATH];
    int latched;
};

enum frame_kind { FRAME_GRAY, FRAME_RGB, FRAME_THREE_PASS };

/* How frames look in one scan mode. `order` is filled for three-pass pictures alone, and a `depth`
   of 0 means that the option named in `depth_option` decides. */
struct fake_picture {
    char mode[TEXT];
    enum frame_kind kind;
    char order[4];
    int depth;
    char depth_option[TEXT];
};

/* A failure waiting for its moment. Pages count from 1, and `row` is 0 for a failed start. `fired`
   is what limits it to one time, so the caller's next try gets through. */
struct fake_event {
    int page;
    int row;
    SANE_Status status;
    int fired;
};

/* One device of the profile with the session running on it. The first part is set while the
   profile is parsed and outlives a close; zero or an empty string there means that the feature is
   off. */
struct fake_device {
    SANE_Device sane;
    char name[TEXT], vendor[TEXT], model[TEXT], type[TEXT];
    struct fake_option options[MAX_OPTIONS];
    int option_count; /* option 0, the count, included */
    struct fake_picture pictures[MAX_PICTURES];
    int picture_count;
    char feeder_option[TEXT];
    char feeder_values[MAX_CHOICES][TEXT];
    int feeder_value_count;
    int pages;
    int unknown_height;
    int padding;
    int chunk;
    struct fake_event start_events[MAX_EVENTS];
    int start_event_count;
    struct fake_event read_events[MAX_EVENTS];
    int read_event_count;
    char busy_file[PATH];
    char gate_file[PATH];
    char pages_from[PATH];
    double pages_dpi;
    int start_delay;

    /* The session of the open device. */
    int open;
    /* Counts pages drawn from the tray, whereas `page` below counts every page begun since the
       open, from the tray or not. */
    int pages_fed;
    int page;
    int scanning;
    int frame;           /* of a three-pass page */
    int frame_completed; /* a frame that is not the last one was read to its end */
    SANE_Parameters parameters;
    /* Kept beside `parameters` because `lines` there is -1 for an unknown height, while sane_read
       still has to know where the frame ends. */
    int width, height;
    int row;
    int offset; /* within the row */
    /* Holds one row of bytes_per_line bytes. Each start replaces it, since the options may have
       changed its length. */
    unsigned char* line;
    /* The picture file of the page under way, when pages come from files: its pixels (one or
       three samples each), and where the scan's first pixel and each further one fall in it. */
    unsigned char* file_pixels;
    int file_width, file_height, file_channels;
    double file_left, file_top, file_step_x, file_step_y;
};

static struct fake_device devices[MAX_DEVICES];
static int device_count;
/* Handed to the caller of get_devices as it is, so the next listing overwrites it. */
static const SANE_Device* device_list[MAX_DEVICES + 1];

static const struct {
    const char* name;
    SANE_Status status;
} status_names[] = {
    {"GOOD", SANE_STATUS_GOOD},
    {"UNSUPPORTED", SANE_STATUS_UNSUPPORTED},
    {"CANCELLED", SANE_STATUS_CANCELLED},
    {"DEVICE_BUSY", SANE_STATUS_DEVICE_BUSY},
    {"INVAL", SANE_STATUS_INVAL},
    {"EOF", SANE_STATUS_EOF},
    {"JAMMED", SANE_STATUS_JAMMED},
    {"NO_DOCS", SANE_STATUS_NO_DOCS},
    {"COVER_OPEN", SANE_STATUS_COVER_OPEN},
    {"IO_ERROR", SANE_STATUS_IO_ERROR},
    {"NO_MEM", SANE_STATUS_NO_MEM},
    {"ACCESS_DENIED", SANE_STATUS_ACCESS_DENIED},
};

/* A name missing from the table gives IO_ERROR, so a misspelt status in a profile still makes the
   call fail. */
static SANE_Status status_named(const char* name) {
    for (size_t i = 0; i < sizeof status_names / sizeof status_names[0]; ++i) {
        if (strcmp(status_names[i].name, name) == 0) {
            return status_names[i].status;
        }
    }
    return SANE_STATUS_IO_ERROR;
}

/* Cuts text to 127 characters and the terminator; NULL becomes an empty string. */
static void copy_text(char* to, const char* from) {
    snprintf(to, TEXT, "%s", from ? from : "");
}

/* Splits `line` in place at `separator`; returns the number of fields. */
static int split(char* line, char separator, char** fields, int most) {
    /* An empty input still yields one empty field, so fields[0] can be read without a check. Text
       beyond the last allowed field is dropped: "a;b;c" with room for two gives "a" and "b". */
    int count = 0;
    char* start = line;
    while (count < most) {
        fields[count++] = start;
        char* end = strchr(start, separator);
        if (end == NULL) {
            break;
        }
        *end = '\0';
        start = end + 1;
    }
    return count;
}

static SANE_Unit unit_named(const char* name) {
    if (strcmp(name, "pixel") == 0)
        return SANE_UNIT_PIXEL;
    if (strcmp(name, "bit") == 0)
        return SANE_UNIT_BIT;
    if (strcmp(name, "mm") == 0)
        return SANE_UNIT_MM;
    if (strcmp(name, "dpi") == 0)
        return SANE_UNIT_DPI;
    if (strcmp(name, "percent") == 0)
        return SANE_UNIT_PERCENT;
    return SANE_UNIT_NONE;
}

/* SANE fixed-point words carry 16 fraction bits, so 1.5 is stored as 98304; other types store the
   whole part. from_word is the way back, and code that does arithmetic on option values has to go
   through it. */
static SANE_Word to_word(SANE_Value_Type type, double value) {
    return type == SANE_TYPE_FIXED ? SANE_FIX(value) : (SANE_Word)value;
}

static double from_word(const struct fake_option* option) {
    return option->descriptor.type == SANE_TYPE_FIXED ? SANE_UNFIX(option->word) : option->word;
}

/* Takes the next free slot and returns NULL when there is none, which callers must check. The
   type's general defaults are set here: one word in size, and settable by software. String options
   and sensors override them afterwards. */
static struct fake_option* new_option(struct fake_device* device, const char* name,
                                      SANE_Value_Type type) {
    if (device->option_count >= MAX_OPTIONS) {
        return NULL;
    }
    struct fake_option* option = &device->options[device->option_count++];
    memset(option, 0, sizeof *option);
    copy_text(option->name, name);
    option->descriptor.name = option->name;
    option->descriptor.title = option->name;
    option->descriptor.desc = option->name;
    option->descriptor.type = type;
    option->descriptor.size = sizeof(SANE_Word);
    option->descriptor.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    return option;
}

static void parse_string_option(struct fake_device* device, char** fields, int count) {
    struct fake_option* option = new_option(device, fields[1], SANE_TYPE_STRING);
    if (option == NULL || count < 4) {
        return;
    }
    copy_text(option->text, fields[2]);
    char* choices[MAX_CHOICES];
    const int choice_count = split(fields[3], ';', choices, MAX_CHOICES);
    for (int i = 0; i < choice_count; ++i) {
        copy_text(option->choice_text[i], choices[i]);
        option->choices[i] = option->choice_text[i];
    }
    /* Callers size their buffers by this, and reading the option copies up to TEXT bytes with
       strcpy, so it has to match the size of `text`. */
    option->descriptor.size = TEXT;
    option->descriptor.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    option->descriptor.constraint.string_list = option->choices;
}

/* Handles "int" and "fixed" lines alike, converting the default and the constraint to the option's
   own word format, so that later comparisons are between words of one kind. Anything but a range
   of exactly three values is taken as a list. */
static void parse_number_option(struct fake_device* device, char** fields, int count) {
    const SANE_Value_Type type = strcmp(fields[0], "fixed") == 0 ? SANE_TYPE_FIXED : SANE_TYPE_INT;
    struct fake_option* option = new_option(device, fields[1], type);
    if (option == NULL || count < 6) {
        return;
    }
    option->descriptor.unit = unit_named(fields[2]);
    option->word = to_word(type, atof(fields[3]));
    char* values[MAX_CHOICES];
    const int value_count = split(fields[5], ';', values, MAX_CHOICES);
    if (strcmp(fields[4], "range") == 0 && value_count == 3) {
        option->range.min = to_word(type, atof(values[0]));
        option->range.max = to_word(type, atof(values[1]));
        option->range.quant = to_word(type, atof(values[2]));
        option->descriptor.constraint_type = SANE_CONSTRAINT_RANGE;
        option->descriptor.constraint.range = &option->range;
    } else {
        option->words[0] = value_count;
        for (int i = 0; i < value_count; ++i) {
            option->words[i + 1] = to_word(type, atof(values[i]));
        }
        option->descriptor.constraint_type = SANE_CONSTRAINT_WORD_LIST;
        option->descriptor.constraint.word_list = option->words;
    }
}

static void parse_sensor(struct fake_device* device, char** fields, int count) {
    if (count < 5) {
        return;
    }
    const SANE_Value_Type type = strcmp(fields[2], "string") == 0 ? SANE_TYPE_STRING
                                 : strcmp(fields[2], "int") == 0  ? SANE_TYPE_INT
                                                                  : SANE_TYPE_BOOL;
    struct fake_option* option = new_option(device, fields[1], type);
    if (option == NULL) {
        return;
    }
    /* Without SOFT_SELECT, control_option refuses to set a sensor, so its value can come from the
       file alone. */
    option->descriptor.cap = SANE_CAP_SOFT_DETECT | SANE_CAP_HARD_SELECT;
    snprintf(option->sensor_file, PATH, "%s", fields[3]);
    option->latched = strcmp(fields[4], "latched") == 0;
    if (type == SANE_TYPE_STRING) {
        option->descriptor.size = TEXT;
        copy_text(option->text, count > 5 ? fields[5] : "");
    }
}

/* A sensor's value now, from its file; a latched press is given once. */
static void read_sensor(struct fake_option* option, void* value) {
    /* Starts empty, so a missing file and an empty one both read as not pressed. */
    char line[TEXT] = "";
    FILE* file = fopen(option->sensor_file, "r");
    if (file != NULL) {
        if (fgets(line, sizeof line, file) == NULL) {
            line[0] = '\0';
        }
        fclose(file);
        line[strcspn(line, "\r\n")] = '\0';
    }
    int pressed = line[0] != '\0';
    if (option->descriptor.type == SANE_TYPE_STRING) {
        strcpy(value, pressed ? line : option->text);
        /* Text equal to the idle value is no press, so a latched sensor keeps its file in that
           case. */
        pressed = pressed && strcmp(line, option->text) != 0;
    } else {
        const SANE_Word word = option->descriptor.type == SANE_TYPE_BOOL
                                   ? (strcmp(line, "1") == 0 || strcmp(line, "yes") == 0)
                                   : atoi(line);
        *(SANE_Word*)value = word;
        pressed = word != 0;
    }
    /* Reading is what consumes the press. A number that reads as 0 does not count, so a file
       holding "0" stays. */
    if (pressed && option->latched) {
        remove(option->sensor_file);
    }
}

static void parse_picture(struct fake_device* device, char** fields, int count) {
    if (device->picture_count >= MAX_PICTURES || count < 4) {
        return;
    }
    struct fake_picture* picture = &device->pictures[device->picture_count++];
    memset(picture, 0, sizeof *picture);
    copy_text(picture->mode, fields[1]);
    if (strcmp(fields[2], "gray") == 0) {
        picture->kind = FRAME_GRAY;
    } else if (strcmp(fields[2], "rgb") == 0) {
        picture->kind = FRAME_RGB;
    } else {
        picture->kind = FRAME_THREE_PASS;
        /* The order is what follows the last dash: "three-pass-GBR" gives "GBR", sent as green,
           blue, then red. A kind without a dash falls back to "RGB". */
        const char* order = strrchr(fields[2], '-');
        snprintf(picture->order, sizeof picture->order, "%s", order ? order + 1 : "RGB");
    }
    picture->depth = atoi(fields[3]);
    /* atoi gives 0 for text that does not begin with a number, which is how an option name is told
       from a depth. The option is looked up at scan time, so setting it changes the depth of the
       next scan. */
    if (picture->depth == 0) {
        copy_text(picture->depth_option, fields[3]);
    }
}

static void parse_event(struct fake_event* events, int* event_count, int page, int row,
                        const char* status) {
    if (*event_count < MAX_EVENTS) {
        events[*event_count].page = page;
        events[*event_count].row = row;
        events[*event_count].status = status_named(status);
        events[*event_count].fired = 0;
        ++*event_count;
    }
}

/* Turns one profile line into a new device or a property of the latest one. The line is cut up in
   place, so the fields are valid only during this call and whatever is kept must be copied. */
static void parse_line(char* line) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '#' || line[0] == '\0') {
        return;
    }
    char* fields[8];
    const int count = split(line, '|', fields, 8);
    if (strcmp(fields[0], "device") == 0) {
        if (device_count >= MAX_DEVICES || count < 5) {
            return;
        }
        struct fake_device* device = &devices[device_count++];
        /* Clears what an earlier profile left in this slot. Its buffers were freed by load_profile
           or sane_fakescan_exit before, so no memory is lost with the pointers. */
        memset(device, 0, sizeof *device);
        copy_text(device->name, fields[1]);
        copy_text(device->vendor, fields[2]);
        copy_text(device->model, fields[3]);
        copy_text(device->type, fields[4]);
        device->sane.name = device->name;
        device->sane.vendor = device->vendor;
        device->sane.model = device->model;
        device->sane.type = device->type;
        device->pages = 3;
        /* Has to be the first option created, because SANE callers read the number of options from
           index 0. Its value is filled in at the end of load_profile, when the count is known. */
        new_option(device, "", SANE_TYPE_INT); /* option 0: the number of options */
        device->options[0].descriptor.name = "";
        device->options[0].descriptor.cap = SANE_CAP_SOFT_DETECT;
        return;
    }
    /* A property needs a device to belong to, so lines ahead of the first device are ignored. */
    if (device_count == 0) {
        return;
    }
    struct fake_device* device = &devices[device_count - 1];
    if (strcmp(fields[0], "string") == 0) {
        parse_string_option(device, fields, count);
    } else if (strcmp(fields[0], "int") == 0 || strcmp(fields[0], "fixed") == 0) {
        parse_number_option(device, fields, count);
    } else if (strcmp(fields[0], "bool") == 0 && count >= 3) {
        struct fake_option* option = new_option(device, fields[1], SANE_TYPE_BOOL);
        if (option != NULL) {
            option->word = atoi(fields[2]) != 0;
        }
    } else if (strcmp(fields[0], "sensor") == 0) {
        parse_sensor(device, fields, count);
    } else if (strcmp(fields[0], "busy") == 0 && count >= 2) {
        snprintf(device->busy_file, PATH, "%s", fields[1]);
    } else if (strcmp(fields[0], "gate") == 0 && count >= 2) {
        snprintf(device->gate_file, PATH, "%s", fields[1]);
    } else if (strcmp(fields[0], "picture") == 0) {
        parse_picture(device, fields, count);
    } else if (strcmp(fields[0], "feeder") == 0 && count >= 3) {
        copy_text(device->feeder_option, fields[1]);
        char* values[MAX_CHOICES];
        device->feeder_value_count = split(fields[2], ';', values, MAX_CHOICES);
        for (int i = 0; i < device->feeder_value_count; ++i) {
            copy_text(device->feeder_values[i], values[i]);
        }
    } else if (strcmp(fields[0], "pages-from") == 0 && count >= 3) {
        snprintf(device->pages_from, PATH, "%s", fields[1]);
        device->pages_dpi = atof(fields[2]);
    } else if (strcmp(fields[0], "start-delay") == 0 && count >= 2) {
        device->start_delay = atoi(fields[1]);
    } else if (strcmp(fields[0], "pages") == 0 && count >= 2) {
        device->pages = atoi(fields[1]);
    } else if (strcmp(fields[0], "unknown-height") == 0) {
        device->unknown_height = 1;
    } else if (strcmp(fields[0], "padding") == 0 && count >= 2) {
        device->padding = atoi(fields[1]);
    } else if (strcmp(fields[0], "chunk") == 0 && count >= 2) {
        device->chunk = atoi(fields[1]);
    } else if (strcmp(fields[0], "start") == 0 && count >= 3) {
        parse_event(device->start_events, &device->start_event_count, atoi(fields[1]), 0,
                    fields[2]);
    } else if (strcmp(fields[0], "read") == 0 && count >= 4) {
        parse_event(device->read_events, &device->read_event_count, atoi(fields[1]),
                    atoi(fields[2]), fields[3]);
    }
}

static void load_profile(void) {
    /* The slots are about to be reused and zeroed, so their buffers must go while the pointers are
       still there. */
    for (int i = 0; i < device_count; ++i) {
        free(devices[i].line);
        free(devices[i].file_pixels);
    }
    device_count = 0;
    const char* path = getenv("FAKESCAN_PROFILE");
    FILE* file = path ? fopen(path, "r") : NULL;
    /* Without a readable profile the backend simply has no devices, which is how a test can show
       an unplugged scanner. */
    if (file == NULL) {
        return;
    }
    char line[1024];
    while (fgets(line, sizeof line, file) != NULL) {
        parse_line(line);
    }
    fclose(file);
    for (int i = 0; i < device_count; ++i) {
        devices[i].options[0].word = devices[i].option_count;
    }
}

static struct fake_option* option_named(struct fake_device* device, const char* name) {
    /* Starts at 1, as option 0 has no name: a device without a feeder looks up an empty name and
       must not find the option count. */
    for (int i = 1; i < device->option_count; ++i) {
        if (strcmp(device->options[i].name, name) == 0) {
            return &device->options[i];
        }
    }
    return NULL;
}

static double number_or(struct fake_device* device, const char* name, double otherwise) {
    const struct fake_option* option = option_named(device, name);
    return option ? from_word(option) : otherwise;
}

/* Pixels along one axis of the scan area. */
static int extent(struct fake_device* device, const char* low, const char* high,
                  const char* resolution, int otherwise) {
    /* A device without this option gets the fixed size passed in, such as 64 by 48 pixels. */
    const struct fake_option* end = option_named(device, high);
    if (end == NULL) {
        return otherwise;
    }
    /* Option values may be fixed point, so both ends are converted before subtracting. In pixel
       units the difference is the answer; otherwise it is taken as millimetres. */
    const double length = from_word(end) - number_or(device, low, 0);
    if (end->descriptor.unit == SANE_UNIT_PIXEL) {
        return (int)length;
    }
    const double dpi = number_or(device, resolution, number_or(device, "resolution", 75));
    /* At 300 dpi, 215.9 mm is 8.5 inches and gives 2550 pixels. Fixed point stores 215.9 slightly
       too small, and without the added half the result would be cut to 2549. */
    return (int)(length / 25.4 * dpi + 0.5);
}

/* The first line that fits wins, so a "*" line placed before a mode's own line hides it. When none
   fits, the device's first picture is used. */
static const struct fake_picture* current_picture(struct fake_device* device) {
    const struct fake_option* mode = option_named(device, "mode");
    for (int i = 0; i < device->picture_count; ++i) {
        const struct fake_picture* picture = &device->pictures[i];
        if (strcmp(picture->mode, "*") == 0 || (mode && strcmp(picture->mode, mode->text) == 0)) {
            return picture;
        }
    }
    return device->picture_count > 0 ? &device->pictures[0] : NULL;
}

static int current_depth(struct fake_device* device, const struct fake_picture* picture) {
    return picture->depth != 0 ? picture->depth : (int)number_or(device, picture->depth_option, 8);
}

static SANE_Frame frame_of(char colour) {
    return colour == 'R' ? SANE_FRAME_RED : colour == 'G' ? SANE_FRAME_GREEN : SANE_FRAME_BLUE;
}

static int channel_of(SANE_Frame frame) {
    return frame == SANE_FRAME_GREEN ? 1 : frame == SANE_FRAME_BLUE ? 2 : 0;
}

/* Works out the frame from the options as they stand now, for both the estimate before a scan and
   the start itself. Without a picture line it describes 8-bit gray. */
static void compute_parameters(struct fake_device* device) {
    SANE_Parameters* p = &device->parameters;
    const struct fake_picture* picture = current_picture(device);
    device->width = extent(device, "tl-x", "br-x", "x-resolution", 64);
    device->height = extent(device, "tl-y", "br-y", "y-resolution", 48);
    const int depth = picture ? current_depth(device, picture) : 8;
    const enum frame_kind kind = picture ? picture->kind : FRAME_GRAY;
    p->depth = depth;
    p->pixels_per_line = device->width;
    p->lines = device->unknown_height ? -1 : device->height;
    p->last_frame = SANE_TRUE;
    const int samples = kind == FRAME_RGB ? 3 : 1;
    /* Rounded up to whole bytes before the padding is added: 10 pixels of line art take 2 bytes,
       and with a padding of 4 the line is 6 bytes long. */
    p->bytes_per_line = (device->width * samples * depth + 7) / 8 + device->padding;
    if (kind == FRAME_GRAY) {
        p->format = SANE_FRAME_GRAY;
    } else if (kind == FRAME_RGB) {
        p->format = SANE_FRAME_RGB;
    } else {
        /* Each pass is a frame of its own in the colour of its letter, and only the third says
           that it is the last. A front end starts again until it sees that flag. */
        p->format = frame_of(picture->order[device->frame]);
        p->last_frame = device->frame == 2;
    }
}

/* The next number of a PNM header, past blanks and comments; -1 when there is none. */
static int pnm_number(FILE* file) {
    int c = fgetc(file);
    while (c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (c == '#') {
            while (c != '\n' && c != EOF) {
                c = fgetc(file);
            }
        }
        c = fgetc(file);
    }
    int value = -1;
    /* The loop also consumes the one character behind the number. After the last header number
       that is the single blank before the pixels, so the next fread begins exactly at the first
       sample. */
    while (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
        c = fgetc(file);
    }
    return value;
}

/* Reads the picture file of page `page` (binary PGM or PPM, 255 at most) for the scan to come. */
static SANE_Status load_page_file(struct fake_device* device, int page) {
    /* Dropped first, so that a failure below cannot leave the previous page's pixels to be
       delivered for this one. */
    free(device->file_pixels);
    device->file_pixels = NULL;
    char path[PATH + 16];
    snprintf(path, sizeof path, device->pages_from, page);
    FILE* file = fopen(path, "rb");
    if (file == NULL) {
        return SANE_STATUS_IO_ERROR;
    }
    char magic[3] = "";
    const int read = fread(magic, 1, 2, file) == 2;
    const int channels = read && magic[0] == 'P' ? (magic[1] == '5' ? 1 : magic[1] == '6' ? 3 : 0)
                                                 : 0;
    const int width = pnm_number(file);
    const int height = pnm_number(file);
    const int most = pnm_number(file);
    /* A missing or bad number counts as 0 and makes the size 0, which fails the check below, as an
       unknown magic does through its 0 channels. */
    const size_t size = (size_t)(width > 0 ? width : 0) * (height > 0 ? height : 0) * channels;
    device->file_pixels = channels != 0 && most == 255 && size > 0 ? malloc(size) : NULL;
    /* A file shorter than its header promises is refused as a whole, so a truncated picture shows
       up as an I/O error and not as stray pixels. */
    const int whole =
        device->file_pixels != NULL && fread(device->file_pixels, 1, size, file) == size;
    fclose(file);
    if (!whole) {
        free(device->file_pixels);
        device->file_pixels = NULL;
        return SANE_STATUS_IO_ERROR;
    }
    device->file_width = width;
    device->file_height = height;
    device->file_channels = channels;
    const double dpi_x = number_or(device, "x-resolution", number_or(device, "resolution", 75));
    const double dpi_y = number_or(device, "y-resolution", number_or(device, "resolution", 75));
    /* File pixels per scanned pixel: a 300 dpi file scanned at 150 dpi steps by 2. With tl-x at
       25.4 mm the scan begins at file column 300, so scan column 10 shows file column 320. */
    device->file_step_x = device->pages_dpi / dpi_x;
    device->file_step_y = device->pages_dpi / dpi_y;
    device->file_left = number_or(device, "tl-x", 0) / 25.4 * device->pages_dpi;
    device->file_top = number_or(device, "tl-y", 0) / 25.4 * device->pages_dpi;
    return SANE_STATUS_GOOD;
}

/* The 8-bit sample of the page under way at column x, row y of a channel. */
static unsigned char sample8(const struct fake_device* device, int x, int y, int channel) {
    if (device->file_pixels == NULL) {
        return fake_sample8(x, y, channel);
    }
    const int fx = (int)(device->file_left + x * device->file_step_x);
    const int fy = (int)(device->file_top + y * device->file_step_y);
    /* Covers a scan area that reaches past the picture, which comes out as white paper. */
    if (fx < 0 || fy < 0 || fx >= device->file_width || fy >= device->file_height) {
        return 255;
    }
    const unsigned char* pixel =
        device->file_pixels + ((size_t)fy * device->file_width + fx) * device->file_channels;
    /* A gray file answers the same value whichever channel is asked for, so a colour scan of it
       has equal red, green and blue. It also keeps the channel of -1 from being used as an index
       below. */
    if (device->file_channels == 1) {
        return pixel[0];
    }
    if (channel < 0) {
        /* Gray from a colour file. */
        return (unsigned char)((pixel[0] * 30 + pixel[1] * 59 + pixel[2] * 11) / 100);
    }
    return pixel[channel];
}

/* The sample of a gray frame (channel -1 asks for gray from a colour picture file). */
static unsigned short sample16(const struct fake_device* device, int x, int y, int channel) {
    if (device->file_pixels == NULL) {
        return fake_sample16(x, y, channel < 0 ? 0 : channel);
    }
    const unsigned char value = sample8(device, x, y, channel);
    /* Repeating the byte spreads 8 bits over the full 16-bit range: 255 becomes 65535, where a
       plain shift would stop at 65280. */
    return (unsigned short)(value << 8 | value);
}

static int black(const struct fake_device* device, int x, int y) {
    /* Line art is made from the gray value of a file's page, with 128 and above as white, so it
       works for colour files too. */
    return device->file_pixels == NULL ? fake_black(x, y) : sample8(device, x, y, -1) < 128;
}

/* Writes row `y` of the current frame into device->line. */
static void fill_line(struct fake_device* device, int y) {
    const SANE_Parameters* p = &device->parameters;
    unsigned char* line = device->line;
    memset(line, 0x5A, (size_t)p->bytes_per_line); /* padding a reader must skip */
    const int rgb = p->format == SANE_FRAME_RGB;
    const int first_channel = channel_of(p->format);
    for (int x = 0; x < p->pixels_per_line; ++x) {
        if (p->depth == 1) {
            /* The line was filled with a pattern above, so each byte is cleared at its first pixel
               before bits are set in it. Bits run from the highest down: pixel 0 is 0x80 and pixel
               7 is 0x01. */
            if (x % 8 == 0) {
                line[x / 8] = 0;
            }
            if (black(device, x, y)) {
                line[x / 8] |= (unsigned char)(0x80 >> (x % 8));
            }
            continue;
        }
        for (int c = 0; c < (rgb ? 3 : 1); ++c) {
            /* A gray frame of a file's page is the file's gray. */
            const int channel = rgb || p->format != SANE_FRAME_GRAY || device->file_pixels == NULL
                                    ? (rgb ? c : first_channel)
                                    : -1;
            /* Samples of a colour pixel lie side by side: column 2, green, is sample 7, at byte 14
               when the depth is 16. */
            const int index = x * (rgb ? 3 : 1) + c;
            if (p->depth == 16) {
                const unsigned short sample = sample16(device, x, y, channel);
                memcpy(line + 2 * index, &sample, sizeof sample); /* host byte order */
            } else {
                line[index] = sample8(device, x, y, channel);
            }
        }
    }
}

/* Tells whether the source option now holds one of the values that draw from the tray. When it
   does not, sane_start neither counts nor limits pages. */
static int feeding(struct fake_device* device) {
    const struct fake_option* option = option_named(device, device->feeder_option);
    if (option == NULL) {
        return 0;
    }
    for (int i = 0; i < device->feeder_value_count; ++i) {
        if (strcmp(option->text, device->feeder_values[i]) == 0) {
            return 1;
        }
    }
    return 0;
}

static SANE_Status fire(struct fake_event* events, int count, int page, int row) {
    for (int i = 0; i < count; ++i) {
        /* The row test is "at or past", while a status of GOOD is indistinguishable from no event.
           Events are searched in profile order, so of two that are due the earlier line goes first
           and the other waits for the next call. */
        if (!events[i].fired && events[i].page == page && events[i].row <= row) {
            events[i].fired = 1;
            return events[i].status;
        }
    }
    return SANE_STATUS_GOOD;
}

/* SANE's dll backend finds a backend's functions by the name sane_<backend>_<function>, so
   "fakescan" has to stay the same here, in dll.conf and in the library's name. */
SANE_Status sane_fakescan_init(SANE_Int* version, SANE_Auth_Callback authorize) {
    (void)authorize;
    if (version != NULL) {
        *version = SANE_VERSION_CODE(1, 0, 0);
    }
    load_profile();
    return SANE_STATUS_GOOD;
}

void sane_fakescan_exit(void) {
    for (int i = 0; i < device_count; ++i) {
        free(devices[i].line);
        /* The pointers are cleared as well as freed, so a later init can go through the table
           without freeing them twice. */
        devices[i].line = NULL;
        free(devices[i].file_pixels);
        devices[i].file_pixels = NULL;
    }
    device_count = 0;
}

SANE_Status sane_fakescan_get_devices(const SANE_Device*** list, SANE_Bool local_only) {
    (void)local_only;
    /* A handle is a pointer into the table, and loading a profile zeroes the slots. Reloading with
       a device open would wipe its session in the middle of a scan, so the old list is kept then. */
    int any_open = 0;
    for (int i = 0; i < device_count; ++i) {
        any_open |= devices[i].open;
    }
    if (!any_open) {
        load_profile();
    }
    for (int i = 0; i < device_count; ++i) {
        device_list[i] = &devices[i].sane;
    }
    device_list[device_count] = NULL;
    *list = device_list;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_fakescan_open(SANE_String_Const name, SANE_Handle* handle) {
    for (int i = 0; i < device_count; ++i) {
        struct fake_device* device = &devices[i];
        /* An empty name opens the first device, as SANE allows. */
        if (strcmp(device->name, name) == 0 || (name[0] == '\0' && i == 0)) {
            /* Looked up at every open, so a test can take and release the device between two
               tries. It comes before the session is touched. */
            FILE* held = device->busy_file[0] != '\0' ? fopen(device->busy_file, "r") : NULL;
            if (held != NULL) {
                fclose(held);
                return SANE_STATUS_DEVICE_BUSY;
            }
            device->open = 1;
            /* Opening fills the tray again and restarts page numbers at 1. Events that already
               fired stay spent until the profile is loaded again. */
            device->pages_fed = 0;
            device->page = 0;
            device->scanning = 0;
            device->frame_completed = 0;
            *handle = device;
            return SANE_STATUS_GOOD;
        }
    }
    return SANE_STATUS_INVAL;
}

void sane_fakescan_close(SANE_Handle handle) {
    struct fake_device* device = handle;
    /* The row buffer and the page's pixels are kept; the next start, a new profile or the
       backend's exit frees them. */
    device->open = 0;
    device->scanning = 0;
}

const SANE_Option_Descriptor* sane_fakescan_get_option_descriptor(SANE_Handle handle,
                                                                  SANE_Int index) {
    struct fake_device* device = handle;
    if (index < 0 || index >= device->option_count) {
        return NULL;
    }
    return &device->options[index].descriptor;
}

static SANE_Word nearest_listed(const SANE_Word* words, SANE_Word wanted) {
    SANE_Word best = words[1];
    /* Only a strictly smaller distance replaces the best, so on a tie the earlier value stays:
       from 75, 150 and 300, a wish of 200 gives 150, and 225 also gives 150. */
    for (SANE_Word i = 1; i <= words[0]; ++i) {
        if (labs((long)words[i] - wanted) < labs((long)best - wanted)) {
            best = words[i];
        }
    }
    return best;
}

static SANE_Word within_range(const SANE_Range* range, SANE_Word wanted) {
    SANE_Word value = wanted < range->min ? range->min : wanted > range->max ? range->max : wanted;
    if (range->quant > 0) {
        /* Rounds to the nearest step counted from the minimum. With 75 to 600 in steps of 25, a
           wish of 110 becomes 75 + (35 + 12) / 25 * 25 = 100. The last line caps a value that
           rounding has pushed over the maximum. */
        value = range->min + (value - range->min + range->quant / 2) / range->quant * range->quant;
    }
    return value > range->max ? range->max : value;
}

static SANE_Status set_value(struct fake_option* option, void* value, SANE_Int* info) {
    const SANE_Option_Descriptor* d = &option->descriptor;
    if (d->type == SANE_TYPE_STRING) {
        /* Strings must equal one of the choices, unlike numbers, which are moved to the nearest
           allowed value. */
        for (int i = 0; option->choices[i] != NULL; ++i) {
            if (strcmp(option->choices[i], value) == 0) {
                copy_text(option->text, value);
                return SANE_STATUS_GOOD;
            }
        }
        return SANE_STATUS_INVAL;
    }
    const SANE_Word wanted = *(SANE_Word*)value;
    SANE_Word taken = wanted;
    if (d->type == SANE_TYPE_BOOL) {
        taken = wanted != 0;
    } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
        taken = within_range(&option->range, wanted);
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        taken = nearest_listed(option->words, wanted);
    }
    option->word = taken;
    /* Tells the caller that it got something else than it asked for and writes the value in force
       back into its buffer, as SANE specifies for an inexact setting. */
    if (taken != wanted && info != NULL) {
        *info |= SANE_INFO_INEXACT;
        *(SANE_Word*)value = taken;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status sane_fakescan_control_option(SANE_Handle handle, SANE_Int index, SANE_Action action,
                                         void* value, SANE_Int* info) {
    struct fake_device* device = handle;
    if (info != NULL) {
        *info = 0;
    }
    if (index < 0 || index >= device->option_count || value == NULL) {
        return SANE_STATUS_INVAL;
    }
    struct fake_option* option = &device->options[index];
    if (action == SANE_ACTION_GET_VALUE) {
        /* Checked before the type, since a sensor's stored word or text is not its current value.
           This read may remove the sensor's file, so asking twice can give two answers. */
        if (option->sensor_file[0] != '\0') {
            read_sensor(option, value);
        } else if (option->descriptor.type == SANE_TYPE_STRING) {
            strcpy(value, option->text);
        } else {
            *(SANE_Word*)value = option->word;
        }
        return SANE_STATUS_GOOD;
    }
    /* Options are frozen during a frame, because the row buffer and the parameters were worked out
       from them at the start. Other actions, such as automatic setting, are refused too. */
    if (action != SANE_ACTION_SET_VALUE || index == 0 || device->scanning ||
        (option->descriptor.cap & SANE_CAP_SOFT_SELECT) == 0) {
        return SANE_STATUS_INVAL;
    }
    const SANE_Status status = set_value(option, value, info);
    /* Reported after every successful setting, whether or not the frame changed, so callers fetch
       the parameters again. */
    if (status == SANE_STATUS_GOOD && info != NULL) {
        *info |= SANE_INFO_RELOAD_PARAMS;
    }
    return status;
}

SANE_Status sane_fakescan_get_parameters(SANE_Handle handle, SANE_Parameters* parameters) {
    struct fake_device* device = handle;
    /* Before a scan this is an estimate from the current options. During one, the values fixed by
       the start are returned, which are those the data follows. */
    if (!device->scanning) {
        compute_parameters(device);
    }
    *parameters = device->parameters;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_fakescan_start(SANE_Handle handle) {
    struct fake_device* device = handle;
    /* Set when a pass other than the last was read to its end, so this start continues the same
       page: it takes no sheet from the tray, meets no start event and waits for no delay. */
    if (device->frame_completed) {
        /* The next frame of a three-pass page. */
        device->frame_completed = 0;
        ++device->frame;
    } else {
        /* The page is counted only after this check, so a failed start uses up neither a sheet nor
           a page number, and the next try is for the same page. */
        const SANE_Status failed =
            fire(device->start_events, device->start_event_count, device->page + 1, 0);
        if (failed != SANE_STATUS_GOOD) {
            return failed;
        }
        if (feeding(device)) {
            /* With the default of 3 pages the fourth start answers NO_DOCS, the usual end of a
               feeder batch. */
            if (device->pages_fed >= device->pages) {
                return SANE_STATUS_NO_DOCS;
            }
            ++device->pages_fed;
        }
        ++device->page;
        device->frame = 0;
        if (device->start_delay > 0) {
            /* nanosleep needs the nanoseconds below one second, hence the split: 1500 ms becomes 1
               s and 500000000 ns. */
            const struct timespec delay = {device->start_delay / 1000,
                                           (long)(device->start_delay % 1000) * 1000000};
            nanosleep(&delay, NULL);
        }
    }
    /* Comes after the frame number is settled, because a three-pass frame takes its colour and its
       last-frame flag from it. */
    compute_parameters(device);
    if (device->width <= 0 || device->height <= 0) {
        return SANE_STATUS_INVAL;
    }
    /* Read once per page; the second and third pass of a three-pass page use the pixels already in
       memory. */
    if (device->pages_from[0] != '\0' && device->frame == 0) {
        const SANE_Status loaded = load_page_file(device, device->page);
        if (loaded != SANE_STATUS_GOOD) {
            return loaded;
        }
    }
    free(device->line);
    device->line = malloc((size_t)device->parameters.bytes_per_line);
    if (device->line == NULL) {
        return SANE_STATUS_NO_MEM;
    }
    device->row = 0;
    device->offset = 0;
    device->scanning = 1;
    return SANE_STATUS_GOOD;
}

/* Waits while the device's gate file exists. */
static void wait_at_gate(const struct fake_device* device) {
    if (device->gate_file[0] == '\0') {
        return;
    }
    const struct timespec pause = {0, 10 * 1000 * 1000};
    /* 6000 pauses of 10 ms make the limit of about a minute, so a gate file left behind cannot
       hang the test run for good. */
    for (int waits = 0; waits < 6000 && access(device->gate_file, F_OK) == 0; ++waits) {
        nanosleep(&pause, NULL);
    }
}

SANE_Status sane_fakescan_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length,
                               SANE_Int* length) {
    struct fake_device* device = handle;
    *length = 0;
    /* Also what a read gets after the end of a frame, after a failure and after a cancel, as each
       of them ends the scan. */
    if (!device->scanning) {
        return SANE_STATUS_CANCELLED;
    }
    wait_at_gate(device);
    /* Comes after the gate, so a scan held there meets its failure when it is let go. An event for
       row 10 strikes once rows 0 to 9 have been handed out in full. */
    const SANE_Status failed =
        fire(device->read_events, device->read_event_count, device->page, device->row);
    if (failed != SANE_STATUS_GOOD) {
        device->scanning = 0;
        return failed;
    }
    /* Compares with the real height, so a frame of unknown height ends here as well. If it was not
       the last pass, the flag tells the next start to go on with the same page. */
    if (device->row >= device->height) {
        device->scanning = 0;
        device->frame_completed = !device->parameters.last_frame;
        return SANE_STATUS_EOF;
    }
    const int line_bytes = device->parameters.bytes_per_line;
    /* The row is made once, when its first byte is due; later reads of the same row continue from
       the buffer. */
    if (device->offset == 0) {
        fill_line(device, device->row);
    }
    /* A read stays within one row and is cut further by the caller's buffer and the chunk limit. A
       row of 192 bytes with a chunk of 100 arrives as 100 and then 92, so callers must join the
       pieces. */
    int take = line_bytes - device->offset;
    if (take > max_length) {
        take = max_length;
    }
    if (device->chunk > 0 && take > device->chunk) {
        take = device->chunk;
    }
    memcpy(data, device->line + device->offset, (size_t)take);
    *length = take;
    device->offset += take;
    /* Only a row handed out completely moves the scan on. */
    if (device->offset == line_bytes) {
        device->offset = 0;
        ++device->row;
    }
    return SANE_STATUS_GOOD;
}

void sane_fakescan_cancel(SANE_Handle handle) {
    struct fake_device* device = handle;
    device->scanning = 0;
    /* Forgets a page whose passes are incomplete, so the next start begins a new page instead of
       its next colour. */
    device->frame_completed = 0;
}

SANE_Status sane_fakescan_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking) {
    (void)handle;
    /* Reads block here, so asking for blocking mode succeeds and the other is refused. */
    return non_blocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

SANE_Status sane_fakescan_get_select_fd(SANE_Handle handle, SANE_Int* fd) {
    (void)handle;
    (void)fd;
    return SANE_STATUS_UNSUPPORTED;
}
