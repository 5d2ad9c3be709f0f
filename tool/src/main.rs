//! cargo-tollgate's entry: hands the command line to the C++ analysis, and
//! runs the processes it asks for, since only Rust's standard library does
//! that portably (argv vectors, no shell).
use std::ffi::CString;
use std::io::{BufRead, BufReader};
use std::os::raw::{c_char, c_int, c_void};
use std::process::{Command, Stdio};
use std::slice;

type LineSink = extern "C" fn(sink: *mut c_void, line: *const c_char, len: usize);

/// `run_lines_in` of cpp/host.h: runs argv in `dir` with `env`'s changes
/// (`NAME=value` sets, `NAME` unsets), streams its stdout's lines to
/// `on_line` and hands back its stderr in `err`.
type RunLinesIn = extern "C" fn(
    context: *mut c_void,
    argv: *const *const c_char,
    argc: usize,
    dir: *const c_char,
    env: *const *const c_char,
    env_count: usize,
    on_line: LineSink,
    sink: *mut c_void,
    err: *mut *const c_char,
    err_len: *mut usize,
) -> c_int;

/// The host services, laid out as `tollgate_tool_host` in cpp/host.h.
#[repr(C)]
struct Host {
    context: *mut c_void,
    run_capture: extern "C" fn(
        context: *mut c_void,
        argv: *const *const c_char,
        argc: usize,
        out: *mut *const c_char,
        out_len: *mut usize,
    ) -> c_int,
    run_lines: extern "C" fn(
        context: *mut c_void,
        argv: *const *const c_char,
        argc: usize,
        on_line: LineSink,
        sink: *mut c_void,
    ) -> c_int,
    run_lines_in: RunLinesIn,
}

extern "C" {
    fn tollgate_tool_main(argc: usize, argv: *const *const c_char, host: *const Host) -> c_int;
}

/// What the host keeps alive between calls: the last captured output.
struct State {
    output: Vec<u8>,
}

/// The C string as text.
///
/// # Safety
/// `text` must be a NUL-terminated string.
unsafe fn text_of(text: *const c_char) -> String {
    std::ffi::CStr::from_ptr(text)
        .to_string_lossy()
        .into_owned()
}

/// The command `argv` names, or nothing when it is empty or not text.
///
/// # Safety
/// `argv` must point to `argc` NUL-terminated strings.
unsafe fn command(argv: *const *const c_char, argc: usize) -> Option<Command> {
    if argv.is_null() || argc == 0 {
        return None;
    }
    let args: Vec<String> = slice::from_raw_parts(argv, argc)
        .iter()
        .map(|&arg| text_of(arg))
        .collect();
    let mut command = Command::new(&args[0]);
    command
        .args(&args[1..])
        .stdin(Stdio::null())
        .stderr(Stdio::inherit());
    Some(command)
}

extern "C" fn run_capture(
    context: *mut c_void,
    argv: *const *const c_char,
    argc: usize,
    out: *mut *const c_char,
    out_len: *mut usize,
) -> c_int {
    // SAFETY: the C++ side passes the State given in Host and valid argv.
    let state = unsafe { &mut *(context as *mut State) };
    let output = match unsafe { command(argv, argc) }.map(|mut c| c.output()) {
        Some(Ok(output)) => output,
        _ => return -1,
    };
    state.output = output.stdout;
    // SAFETY: out and out_len point to the caller's variables.
    unsafe {
        *out = state.output.as_ptr() as *const c_char;
        *out_len = state.output.len();
    }
    output.status.code().unwrap_or(1)
}

extern "C" fn run_lines(
    _context: *mut c_void,
    argv: *const *const c_char,
    argc: usize,
    on_line: LineSink,
    sink: *mut c_void,
) -> c_int {
    match unsafe { command(argv, argc) } {
        Some(command) => stream_lines(command, on_line, sink),
        None => -1,
    }
}

extern "C" fn run_lines_in(
    context: *mut c_void,
    argv: *const *const c_char,
    argc: usize,
    dir: *const c_char,
    env: *const *const c_char,
    env_count: usize,
    on_line: LineSink,
    sink: *mut c_void,
    err: *mut *const c_char,
    err_len: *mut usize,
) -> c_int {
    // SAFETY: the C++ side passes the State given in Host, valid argv, a
    // directory and env_count variables.
    let state = unsafe { &mut *(context as *mut State) };
    let mut command = match unsafe { command(argv, argc) } {
        Some(command) => command,
        None => return -1,
    };
    command.current_dir(unsafe { text_of(dir) });
    if env_count > 0 {
        for &variable in unsafe { slice::from_raw_parts(env, env_count) } {
            let variable = unsafe { text_of(variable) };
            match variable.split_once('=') {
                Some((name, value)) => command.env(name, value),
                None => command.env_remove(&variable),
            };
        }
    }
    command.stderr(Stdio::piped());
    let mut child = match command.stdout(Stdio::piped()).spawn() {
        Ok(child) => child,
        Err(_) => return -1,
    };
    // Read apart, so that neither pipe fills while the other is read.
    let stderr = child.stderr.take().map(|mut stderr| {
        std::thread::spawn(move || {
            let mut text = Vec::new();
            let _ = std::io::Read::read_to_end(&mut stderr, &mut text);
            text
        })
    });
    let status = forward_lines(child, on_line, sink);
    state.output = stderr.and_then(|t| t.join().ok()).unwrap_or_default();
    // SAFETY: err and err_len point to the caller's variables.
    unsafe {
        *err = state.output.as_ptr() as *const c_char;
        *err_len = state.output.len();
    }
    status
}

/// Spawns `command` and hands each line of its stdout to `on_line`.
fn stream_lines(mut command: Command, on_line: LineSink, sink: *mut c_void) -> c_int {
    match command.stdout(Stdio::piped()).spawn() {
        Ok(child) => forward_lines(child, on_line, sink),
        Err(_) => -1,
    }
}

/// Hands each line of the child's stdout to `on_line`, then waits for it.
fn forward_lines(mut child: std::process::Child, on_line: LineSink, sink: *mut c_void) -> c_int {
    if let Some(stdout) = child.stdout.take() {
        let mut reader = BufReader::new(stdout);
        let mut line = Vec::new();
        while let Ok(n) = reader.read_until(b'\n', &mut line) {
            if n == 0 {
                break;
            }
            while line.last() == Some(&b'\n') || line.last() == Some(&b'\r') {
                line.pop();
            }
            on_line(sink, line.as_ptr() as *const c_char, line.len());
            line.clear();
        }
    }
    match child.wait() {
        Ok(status) => status.code().unwrap_or(1),
        Err(_) => -1,
    }
}

fn main() {
    let args: Vec<CString> = std::env::args_os()
        .map(|arg| {
            let text = arg.to_string_lossy().replace('\0', "");
            CString::new(text).unwrap_or_default()
        })
        .collect();
    let argv: Vec<*const c_char> = args.iter().map(|arg| arg.as_ptr()).collect();
    let mut state = State { output: Vec::new() };
    let host = Host {
        context: &mut state as *mut State as *mut c_void,
        run_capture,
        run_lines,
        run_lines_in,
    };
    // SAFETY: argv holds args.len() strings that outlive the call, and host
    // matches the C layout.
    let status = unsafe { tollgate_tool_main(argv.len(), argv.as_ptr(), &host) };
    std::process::exit(status);
}
