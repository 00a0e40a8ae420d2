package korvel.fake;

import java.io.File;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

// A stand-in for the game: prints what it was started with, one line on
// standard error, and exits or sleeps as a `fake_mode` file in its working
// directory says ("exit <code>", "sleep", or "wait <name>": runs until a file
// of that name appears beside it, then exits with 0).
public final class Game {
  public static void main(String[] args) throws Exception {
    String name = ManagementFactory.getRuntimeMXBean().getName();
    System.out.println("pid: " + name.substring(0, name.indexOf('@')));
    for (String arg : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
      System.out.println("jvm: " + arg);
    }
    System.out.println("class.path: " + System.getProperty("java.class.path"));
    String natives = System.getProperty("java.library.path");
    System.out.println("library.path: " + natives);
    System.out.println("libfake: " + new File(natives, "libfake.so").isFile());
    System.out.println("user.dir: " + System.getProperty("user.dir"));
    System.out.println("lib: " + Lib.greeting());
    for (String arg : args) {
      System.out.println("arg: " + arg);
    }
    System.err.println("stderr: the game's error stream");
    System.out.flush();

    Path mode = Paths.get("fake_mode");
    if (!Files.exists(mode)) return;
    String text = new String(Files.readAllBytes(mode), StandardCharsets.UTF_8).trim();
    if (text.equals("sleep")) {
      System.out.println("sleeping");
      System.out.flush();
      Thread.sleep(Long.MAX_VALUE);
    } else if (text.startsWith("wait ")) {
      System.out.println("waiting");
      System.out.flush();
      Path release = Paths.get(text.substring(5).trim());
      // Bounded, so that a test that never releases it leaves no game behind.
      for (int i = 0; i < 60000 && !Files.exists(release); ++i) Thread.sleep(5);
    } else if (text.startsWith("exit ")) {
      System.exit(Integer.parseInt(text.substring(5).trim()));
    }
  }
}
