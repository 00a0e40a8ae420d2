// A stand-in for a loader installer: it behaves as the properties entry
// "fake-installer.properties" of its own jar says, and records what it saw
// in "runs.log" of its working directory.

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.Arrays;
import java.util.Properties;

public final class FakeInstaller {
  private static final String UNKNOWN_OPTION = "'installClient' is not a recognized option";

  public static void main(String[] args) throws Exception {
    Properties p = new Properties();
    try (InputStream in = FakeInstaller.class.getResourceAsStream("/fake-installer.properties")) {
      if (in != null) p.load(in);
    }
    String mode = p.getProperty("mode", "ok");
    String id = p.getProperty("id", "fake-1.0");
    boolean client = Arrays.asList(args).contains("--installClient");

    String self = java.lang.management.ManagementFactory.getRuntimeMXBean().getName();
    write("pid", self.substring(0, self.indexOf('@')));
    File profiles = new File("launcher_profiles.json");
    String seen = profiles.exists()
        ? new String(Files.readAllBytes(profiles.toPath()), StandardCharsets.UTF_8) : "<none>";
    append("runs.log", "args=" + String.join(" ", args) + "\n" + "profiles=" + seen + "\n"
        + "proxy_password=" + System.getProperty("http.proxyPassword", "<none>") + "\n");

    // Progress lines first, then a silent sleep.
    int ticks = Integer.parseInt(p.getProperty("ticks", "0"));
    long tickMs = Long.parseLong(p.getProperty("tick_ms", "0"));
    for (int i = 0; i < ticks; ++i) {
      if (i > 0 && tickMs > 0) Thread.sleep(tickMs);
      System.out.println("progress " + i);
      System.out.flush();
    }
    long sleep = Long.parseLong(p.getProperty("sleep_ms", "0"));
    if (sleep > 0) Thread.sleep(sleep);

    switch (mode) {
      case "fail":
        System.out.println("some output");
        System.err.println("boom");
        System.exit(1);
        break;
      case "stdout-option":
        System.out.println(UNKNOWN_OPTION);
        System.err.print("failed");
        System.exit(2);
        break;
      case "unknown-option":
      case "retry-fail":
        if (client) {
          System.out.println("first run output");
          System.err.print("Exception: " + UNKNOWN_OPTION);
          System.exit(1);
        }
        if (mode.equals("retry-fail")) {
          System.out.println("retry out");
          System.err.print("retry boom");
          System.exit(3);
        }
        break;
      case "noise":
        System.err.println("WARNING: something odd");
        break;
      default:
        break;
    }

    if (mode.equals("no-profile")) {
      write("launcher_profiles.json", "{\"profiles\":{}}");
    } else if (mode.equals("no-last-version")) {
      write("launcher_profiles.json", "{\"profiles\":{\"forge\":{\"name\":\"forge\"}}}");
    } else {
      write("launcher_profiles.json",
          "{\"profiles\":{\"forge\":{\"name\":\"forge\",\"lastVersionId\":\"" + id + "\"}}}\n");
    }
    StringBuilder libs = new StringBuilder();
    for (String name : p.getProperty("version_libraries", "").split(",")) {
      if (name.isEmpty()) continue;
      if (libs.length() > 0) libs.append(',');
      libs.append("{\"name\":\"").append(name).append("\"}");
    }
    write("versions/" + id + "/" + id + ".json",
        "{\"id\":\"" + id + "\",\"inheritsFrom\":\"" + p.getProperty("game", "1.20.1")
            + "\",\"mainClass\":\"fake.Main\",\"libraries\":[" + libs + "]}");
    for (String lib : p.getProperty("libraries", "").split(",")) {
      if (!lib.isEmpty()) write("libraries/" + lib, "jar:" + lib);
    }
  }

  private static void write(String path, String text) throws IOException {
    File file = new File(path);
    if (file.getParentFile() != null) file.getParentFile().mkdirs();
    try (Writer w = new OutputStreamWriter(new FileOutputStream(file), StandardCharsets.UTF_8)) {
      w.write(text);
    }
  }

  private static void append(String path, String text) throws IOException {
    try (Writer w = new OutputStreamWriter(new FileOutputStream(path, true), StandardCharsets.UTF_8)) {
      w.write(text);
    }
  }
}
