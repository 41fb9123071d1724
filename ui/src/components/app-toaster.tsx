import { useTranslation } from "react-i18next";
import { Toaster } from "sonner";
import { useTheme } from "@/components/theme-provider";
import { RTL_LANGUAGES } from "@/i18n/language";

/**
 * One toaster for every screen. Toasts sit at the bottom right: the end side in left-to-right
 * languages, and the start side in right-to-left ones, where a toast is also laid out right to left
 * (icon first on the right, text aligned to the right).
 */
export function AppToaster() {
  const { theme } = useTheme();
  const { i18n } = useTranslation();
  const rtl = RTL_LANGUAGES.includes(i18n.language);
  return <Toaster position="bottom-right" dir={rtl ? "rtl" : "ltr"} theme={theme} richColors duration={5000} />;
}
