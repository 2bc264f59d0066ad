// Constant magenta output.
// Still to be written. It will provide main.
