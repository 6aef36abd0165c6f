.pragma library

// The headings of the pages that are not named by the engine's hint: shown by the pages, and named
// by the page that leads to one while it leaves (a screen reader hears where the user is going).
var WELCOME = "Мастер установки\nKorvane"
var CUSTOM_PATH = "Выберите папку\nдля установки"
